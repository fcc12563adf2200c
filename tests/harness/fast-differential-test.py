#!/usr/bin/env python3
"""The shortcuts of paths and native calls beside the full paths: a few thousand statements drawn
at random from block and object paths (`b/4`, `b/4: x`, `o/x`), calls of natives and actions of
fixed arity (length?, tail?, pick, poke, append, ...), loops and calls of functions with /local,
are run once with the shortcuts and once with TAV_FAST_PATHS=0 and TAV_FAST_CALLS=0. Each
statement runs at top level and in the body of a function with /local, and prints its result, or
its error with id, where, near and the frames of its stack, and the values it may have changed;
the two runs must print the same lines."""
import random
import sys

from differential import compare, count_argument

PRELUDE = """Tav []
heard: copy []
watched: make object! [
    b: [1 2 3]
    on-deep-change*: func [owner word target action new index part] [append heard action]
]
shape: does [
    b: copy [1 2 3 4 5] s: copy "abcdef" e: copy [] h: make hash! [1 2 3] x: 1.5 n: 2
    p: to paren! [7 8 9] t: next copy [1 2 3 4] o: make object! [x: 1 y: "two" f: func [] [42] u: none]
    unset in o 'u
    w: watched/b
    fs: reduce [:length? func [a] [a] 3]
]
words-of: does [mold/all reduce [b s e x n t get/any in o 'x get/any in o 'y w heard]]
show: func [code [block!] /local r] [
    shape clear heard
    set/any 'r try code
    either error! = type? :r [
        print [mold/only code "=>" r/id "where" mold r/where "near" mold r/near "stack" mold r/stack words-of]
    ] [
        print [mold/only code "=>" mold/all :r words-of]
    ]
]
in-function: func [code [block!] /local r body] [
    body: copy/deep code
    shape clear heard
    f: func [/local b s e h x n p t o fs] compose/deep [
        b: copy [1 2 3 4 5] s: copy "abcdef" e: copy [] h: make hash! [1 2 3] x: 1.5 n: 2
        p: to paren! [7 8 9] t: next copy [1 2 3 4] o: make object! [x: 1 y: "two" f: func [] [42]]
        fs: reduce [:length? func [a] [a] 3]
        set/any 'result (to paren! body)
        changed: mold/all reduce [b s e x n t get/any in o 'x w heard]
        :result
    ]
    changed: none
    set/any 'r try [f]
    either error! = type? :r [
        print ["in f:" mold/only code "=>" r/id "where" mold r/where "near" mold r/near "stack" mold r/stack changed]
    ] [
        print ["in f:" mold/only code "=>" mold/all :r changed]
    ]
]
"""

INDEXES = ["1", "2", "4", "5", "6", "0", "-1", "n", "x", "'a", "true"]
SERIES = ["b", "b", "b", "s", "e", "h", "p", "t", "x", "o", "w", "watched/b", "none"]
VALUES = ["x", "n", "1", "2.5", '"v"', "#\"c\"", "#\"C\"", "[9]", "none", "(n + 1)", "b/2", "o/x", "s/3"]
FIELDS = ["x", "y", "f", "u", "z", "self"]
NATIVES = [
    ("length?", 1), ("tail?", 1), ("head?", 1), ("empty?", 1), ("none?", 1), ("index?", 1),
    ("pick", 2), ("poke", 3), ("append", 2), ("insert", 2), ("at", 2), ("skip", 2), ("select", 2),
    ("find", 2), ("copy", 1), ("first", 1), ("last", 1), ("type?", 1), ("not", 1), ("zero?", 1),
]


class Draw:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def path(self):
        k = self.r.random()
        if k < 0.1:
            return "fs/" + self.r.choice(["1", "2", "3", "4"]) + " " + self.r.choice(["b", "s", "n"])
        if k < 0.6:
            return self.r.choice(SERIES) + "/" + self.r.choice(INDEXES)
        if k < 0.9:
            return self.r.choice(["o", "o", "b", "s"]) + "/" + self.r.choice(FIELDS)
        return "o/x/1"

    def value(self):
        k = self.r.random()
        if k < 0.35:
            return self.path()
        if k < 0.55:
            return self.call()
        return self.r.choice(VALUES)

    def call(self):
        name, arity = self.r.choice(NATIVES)
        parts = [name, self.r.choice(SERIES)]
        for i in range(1, arity):
            parts.append(self.r.choice(INDEXES) if i == 1 and name in ("pick", "poke", "at", "skip") else
                         self.r.choice(VALUES))
        if self.r.random() < 0.05:
            parts = parts[:-1]
        return " ".join(parts)

    def statement(self):
        k = self.r.random()
        if k < 0.3:
            return self.path() + ": " + self.r.choice(VALUES + ["()", "x + 1", "n * 2"])
        if k < 0.45:
            return self.value() + " " + self.r.choice(["+", "=", "<", "==", "<>", ">="]) + " " + self.r.choice(VALUES)
        if k < 0.55:
            return "loop 2 [" + self.statement() + "]"
        if k < 0.6:
            return "foreach v [1 2] [" + self.statement() + "]"
        return self.value()

    def case(self):
        statements = " ".join(self.statement() for _ in range(self.r.choice([1, 1, 2, 3])))
        return f"show [{statements}]\nin-function [{statements}]"


def main():
    count = count_argument(2000)
    draw = Draw(20261213)
    cases = [draw.case() for _ in range(count)]
    names = ("fast", "full")
    compared = compare(sys.argv[1], PRELUDE, cases, ["TAV_FAST_PATHS", "TAV_FAST_CALLS"], names,
                    lines_per_case=2, timeout=900)
    if compared is None:
        return 1
    fast, differ = compared
    errors = sum(1 for line in fast if " where " in line)
    print(f"{len(cases)} cases, {errors} errors, {len(differ)} differ")
    # The cases must reach both outcomes, or the comparison says little.
    return 1 if differ or errors == 0 or errors == 2 * len(cases) else 0


if __name__ == "__main__":
    sys.exit(main())
