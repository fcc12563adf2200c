#!/usr/bin/env python3
"""Functions called back from natives beside the walk: sorts of blocks, records and strings by
random comparators (comparisons, numbers, none and other values answered, errors, throws, returns,
breaks, set-words of globals and of their own words, collections by recycle, a block the
comparator changes, refinements, arguments too few or too many, typed arguments the values do not
match, natives and actions given instead of a function), each run once as usual and once with the
calls back run by the walk (TAV_FAST_CALLBACKS=0). Each case prints the sorted series and what the
comparator counted, or the error with where and near; the two runs must print the same lines.

    callback-differential-test.py TAV COUNT [SEED]"""
import random
import sys

from differential import compare, count_argument

PRELUDE = """Tav []
less-op: :< greater-op: :>
show: func [code [block!] /local r] [
    set/any 'r try [catch code]
    either error? get/any 'r [
        print [mold/only code "=>" r/id "where" mold r/where "near" mold/all r/near "count" mold/all get/any 'c]
    ] [
        print [mold/all get/any 'r "count" mold/all get/any 'c]
    ]
]
"""

SPECS = ["[a b]", "[a b]", "[a b]", "[a b /local t]", "[a b /flag]", "[a]", "[a b extra]",
         "[a [integer!] b [integer!]]", "[a [string! char!] b [string! char!]]", "[a b /local t u]"]
TESTS = ["a < b", "a > b", "a <= b", "a = b", "b < a", "a <> b", "a/2 < b/2"]
ANSWERS = ["1", "-1", "0", "1.5", "-0.5", "none", '"x"', "true", "false", "b - a"]
DATA = ["[3 1 2 5 4 9 7 8 6]", "[5 5 1 1 3 3]", "[10 -2 7 0 3]", '["pear" "apple" "fig" "kiwi"]',
        '[3 "b" 1 "a" 2 "c"]', "[1.5 -2 3 0.25 7]", "[[2 b] [1 a] [3 c]]", "[]", "[42]",
        '[[2 "b" 7] [1 "a" 7] [3 "B" 9] [4 "ab" 7] [5 "é" 9] [6 "" 9]]',
        '"dcbaeb"', '"Zebra"', "#{030102}"]
# Refinements after /compare, and their arguments after the comparator's.
OPTIONS = [("", ""), ("", ""), ("/reverse", ""), ("/stable", ""), ("/skip", " 2"), ("/skip/all", " 2"),
           ("/part", " 3"), ("/reverse/stable", "")]


class Draw:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def pick(self, items):
        return self.r.choice(items)

    def test(self):
        a, b = self.r.choice([("a", "b"), ("b", "a")])
        return self.pick(TESTS).replace("a", "@").replace("b", b).replace("@", a)

    def statement(self):
        """A statement of a comparator's body before its answer."""
        r = self.r.random()
        if r < 0.25:
            return "c: c + 1"
        if r < 0.3:
            return "recycle"
        if r < 0.35:
            return "if a = b [return 0]"
        if r < 0.4:
            return f"if {self.test()} [return true]"
        if r < 0.45:
            return "if c > 5 [throw 'thrown]"
        if r < 0.5:
            return "if c > 3 [a / 0]"
        if r < 0.55:
            return "if c > 7 [clear data]"
        if r < 0.6:
            return "t: a"
        if r < 0.65:
            return "a: b"
        if r < 0.7:
            return "if c > 4 [break]"
        if r < 0.75:
            return "if 12 > length? data [append data 0]"
        if r < 0.8:
            return "if c > 2 [exit]"
        return "c"

    def answer(self):
        r = self.r.random()
        if r < 0.55:
            return self.test()
        if r < 0.7:
            return f"either {self.test()} [{self.pick(ANSWERS)}] [{self.pick(ANSWERS)}]"
        if r < 0.8:
            return self.pick(ANSWERS)
        if r < 0.9:
            return f"(length? form a) < length? form b"
        return f"return {self.test()}"

    def comparator(self):
        r = self.r.random()
        if r < 0.06:
            return self.pick([":lesser?", ":greater?", ":<", "'word", "3"])
        statements = [self.statement() for _ in range(self.r.choice([0, 0, 1, 1, 2]))]
        body = " ".join(statements + [self.answer()])
        return f"func {self.pick(SPECS)} [{body}]"

    def case(self):
        refinements, arguments = self.pick(OPTIONS)
        sorting = f"sort/compare{refinements} data :cmp{arguments}"
        if self.r.random() < 0.2:
            # Called again and again: the same comparator over several sorts, code changed between.
            change = self.pick(["", "unset 'c", "c: 100", "set '< :greater-op"])
            sorting = f"{sorting} {change} {sorting} set '< :less-op {sorting}"
        return (f"c: 0 cmp: {self.comparator()} data: copy {self.pick(DATA)} "
                f"show [{sorting} data] set '< :less-op")


def main():
    count = count_argument(2000)
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261213
    draw = Draw(seed)
    cases = [draw.case() for _ in range(count)]
    names = ("fast", "walked")
    compared = compare(sys.argv[1], PRELUDE, cases, ["TAV_FAST_CALLBACKS"], names)
    if compared is None:
        return 1
    fast, differ = compared
    # The draw must reach both the decoded runs and the walk: sorts done as well as errors.
    errors = sum(1 for line in fast if " where " in line)
    print(f"seed {seed}: {len(cases)} cases, {len(differ)} differ, {errors} raise")
    if errors < len(cases) // 20 or errors > len(cases) // 2:
        print("the cases no longer mix results and errors")
        return 1
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
