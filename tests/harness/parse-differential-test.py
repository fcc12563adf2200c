#!/usr/bin/env python3
"""PARSE with its rule words read at the slots they name and its parens run from decoded forms,
beside PARSE finding every rule word by its spelling and walking every paren (TAV_PARSE_RULES=0,
TAV_PARSE_PARENS=0): a few thousand random rule blocks over random texts and blocks,
their words bound globally, to an object, to a running function's frame and to nothing, set and
changed by the rules' own parens, unset, spelled in other cases and used as keywords, counts,
case flags, into and collect targets. Each case prints PARSE's answer and the words it may change,
or the error with its id and near; the two runs must print the same lines."""
import random
import sys

from differential import compare, count_argument

PRELUDE = """Tav []
digit: charset "0123456789"
letter: charset [#"a" - #"z" #"A" - #"Z"]
blank: charset " ^/"
ab: ["a" | "b"]
num: [some digit]
two: 2
no: false
yes: true
x: "a"
r: [some "a"]
w: none
got: none
unset 'gone
o: make object! [d: digit l: letter r: [some "b"] x: "b" two: 3 w: none yes: false]
show: func [code [block!] /local result] [
    set/any 'result try code
    either error! = type? :result [
        print [mold/only/flat code "=>" result/id "near" mold/flat result/near "w" mold/flat w "got" mold/flat got]
    ] [
        print [mold/only/flat code "=>" mold/all/flat :result "w" mold/flat w "got" mold/flat got "x" mold/flat get/any 'x]
    ]
]
in-frame: func [input rules /local d l r x two yes] [
    d: digit l: letter r: [some digit] x: "1" two: 1 yes: true
    bind rules 'd
    show [parse input rules]
]
"""

# Rule words by where they are bound; "gone" is unset, Digit and LETTER are case variants.
GLOBAL_WORDS = ["digit", "letter", "blank", "ab", "num", "x", "r", "Digit", "LETTER", "gone", "w", "got"]
OBJECT_WORDS = ["d", "l", "r", "x"]
FRAME_WORDS = ["d", "l", "r", "x"]
LITERALS = ['"a"', '"b"', '"ab"', '"1"', '" "', '#"a"', '#"1"', '""', '"A"']
TEXT_CHARS = "aab1 2bA\n"


class Draw:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def text(self):
        return '"' + "".join(self.r.choice(TEXT_CHARS) for _ in range(self.r.randrange(0, 8))).replace("\n", "^/") + '"'

    def block_input(self):
        items = [self.r.choice(["1", "2", "a", "'b", '"a"', "[1 a]", "x:", "2.5", "#x"]) for _ in range(self.r.randrange(0, 6))]
        return "[" + " ".join(items) + "]"

    def atom(self, words, depth):
        k = self.r.random()
        if k < 0.4:
            return self.r.choice(words)
        if k < 0.6:
            return self.r.choice(LITERALS)
        if k < 0.7 and depth > 0:
            return "[" + self.sequence(words, depth - 1) + "]"
        if k < 0.75:
            return self.r.choice(["skip", "end", "none", "fail"])
        if k < 0.85:
            # A paren that changes a rule word or what it holds, as the match goes on.
            return self.r.choice(["(x: \"b\")", "(x: \"a\")", "(r: [some \"b\"])", "(r: \"1\")", "(two: 1)",
                                  "(append r \"a\")", "(digit: charset \"a\")", "(unset 'x)", "(yes: false)",
                                  "(set 'w 1)", "(bind r context [a: 1])", "(two: two + 1)",
                                  "(w: either integer? w [w * 2] [1])", "(got: 1 / 0)", "(x: x)"])
        return self.r.choice(words)

    def rule(self, words, depth):
        k = self.r.random()
        operand = self.atom(words, depth)
        if k < 0.15:
            return self.r.choice(["some", "any", "opt", "not", "ahead"]) + " " + operand
        if k < 0.22:
            return self.r.choice(["two", "1", "0 two", "two 3", "gone"]) + " " + operand
        if k < 0.28:
            return self.r.choice(["to", "thru"]) + " " + operand
        if k < 0.33:
            return "copy got " + operand
        if k < 0.36:
            return "set w " + operand
        if k < 0.39:
            return "case " + self.r.choice(["yes", "no", "gone"]) + " " + operand
        if k < 0.41:
            return "if (" + self.r.choice(["yes", "no", "x = \"a\""]) + ")"
        if k < 0.43:
            return "w: " + operand + " :w"
        return operand

    def sequence(self, words, depth):
        parts = [self.rule(words, depth) for _ in range(self.r.randrange(1, 4))]
        if self.r.random() < 0.3:
            parts += ["|"] + [self.rule(words, depth) for _ in range(self.r.randrange(1, 3))]
        return " ".join(parts)

    def tail(self):
        # Rules that go on to the end whatever is left, so that matches are as common as mismatches.
        return " to end" if self.r.random() < 0.5 else ""

    def case(self):
        k = self.r.random()
        if k < 0.45:
            rules = "[[" + self.sequence(GLOBAL_WORDS, 2) + "]" + self.tail() + "]"
            code = "parse" + self.r.choice(["", "", "/case"]) + " " + self.text() + " " + rules
            return "show [" + code + "]"
        if k < 0.65:
            rules = "bind [[" + self.sequence(OBJECT_WORDS + ["two", "yes", "w"], 2) + "]" + self.tail() + "] o"
            return "show [parse " + self.text() + " " + rules + "]"
        if k < 0.85:
            return "in-frame " + self.text() + " [[" + self.sequence(FRAME_WORDS + ["two", "yes", "w"], 2) + "]" + self.tail() + "]"
        if k < 0.95:
            words = ["integer!", "word!", "any-string!", "number!", "'b", "2", "x", "ab", "r"]
            items = " ".join(self.r.choice(words + ["[" + " ".join(self.r.choice(words) for _ in range(2)) + "]",
                                                  "into [some skip]", "collect [keep skip]"])
                             for _ in range(self.r.randrange(1, 4)))
            return "show [parse " + self.block_input() + " [" + items + "]]"
        # Words bound to no context, and rule blocks reached through words changed between runs.
        return "show [parse " + self.text() + " [" + self.r.choice(["to-word \"digit\"", "unbound", "(r: [])"]) + " r]]"


def main():
    count = count_argument(3000)
    draw = Draw(20261213)
    # Each case starts from the prelude's words: a paren of one case may change them for the next.
    reset = "x: \"a\" r: [some \"a\"] two: 2 yes: true digit: charset \"0123456789\" w: got: none o/r: [some \"b\"]"
    cases = [reset + "\n" + draw.case() for _ in range(count)]
    names = ("at slots, forms", "spelling, walked")
    compared = compare(sys.argv[1], PRELUDE, cases, ["TAV_PARSE_RULES", "TAV_PARSE_PARENS"], names)
    if compared is None:
        return 1
    found, differ = compared
    # The draw must reach matches, mismatches and errors alike.
    errors = sum(1 for line in found if " near " in line)
    matched = sum(1 for line in found if "=> #(true)" in line)
    print(f"{len(cases)} cases, {len(differ)} differ, {matched} match, {errors} raise")
    if errors < len(cases) // 20 or errors > len(cases) // 2 or matched < len(cases) // 20:
        print("the cases no longer mix matches, mismatches and errors")
        return 1
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
