#!/usr/bin/env python3
"""Map lookups with their keys hashed and compared in place beside every lookup going through the
general hash and the comparison installed (TAV_MAP_KEYS=0): a few thousand random maps made of
string keys that differ in case, width and head, words of every kind and case, integers, chars,
files, tags and floats, then random puts, removes, clears, selects (with /case and /same), finds,
paths that read and set, and lengths, on small maps and on maps grown past many resizes. Each case
prints its results and the map it leaves, or its error; the two runs must print the same lines.
A third argument seeds the draw."""
import random
import sys

from differential import compare, count_argument

PRELUDE = """Tav []
show: func [code [block!] /local r] [
    set/any 'r try code
    print either error? :r [
        ["error" r/id mold/flat r/arg1]
    ] [
        mold/all/flat :r
    ]
]
"""

# Latin-1 letters whose upper case lies beyond Latin-1 (y with diaeresis, micro sign), and one
# with none (sharp s), beside the letters they fold to.
LETTERS = ["a", "A", "b", "B", "k", "K", "\u00e9", "\u00c9", "\u4e2d", "1", "-", "\u00ff", "\u0178", "\u00b5",
           "\u039c", "\u00df"]
WORDS = ["a", "A", "b", "B", "key", "KEY", "Key", "x-y", "X-Y"]


class Draw:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def text(self):
        count = self.r.choice([0, 1, 1, 2, 2, 3, 5, 18])
        return "".join(self.r.choice(LETTERS) for _ in range(count))

    def key(self):
        k = self.r.random()
        if k < 0.45:
            text = '"' + self.text() + '"'
            if self.r.random() < 0.1:
                return "next " + '"x' + text[1:]
            return text
        if k < 0.7:
            word = self.r.choice(WORDS)
            return self.r.choice(["'" + word, "first [" + word + ":]", "first [:" + word + "]",
                                  "to-lit-word '" + word])
        if k < 0.78:
            return str(self.r.choice([0, 1, 2, -1, 100000]))
        if k < 0.84:
            return '#"' + self.r.choice(["a", "A", "b", "\u00e9"]) + '"'
        if k < 0.9:
            return "%" + self.r.choice(["a", "A", "k", "b.txt"])
        if k < 0.94:
            return "<" + self.r.choice(["a", "A", "k"]) + ">"
        if k < 0.97:
            return self.r.choice(["1.0", "2.5", "0.0"])
        return self.r.choice(["[a]", "none", "make object! []"])

    def value(self):
        return self.r.choice(["1", "2", '"v"', "none", "[x]", "3.5"])

    def operation(self):
        k = self.r.random()
        key = self.key()
        if k < 0.3:
            return "select" + self.r.choice(["", "", "/case", "/same"]) + " m " + key
        if k < 0.5:
            return "put" + self.r.choice(["", "/case"]) + " m " + key + " " + self.value()
        if k < 0.6:
            return "(remove/key m " + key + " length? m)"
        if k < 0.68:
            return "find" + self.r.choice(["", "/case"]) + " m " + key
        if k < 0.78:
            return "(k: " + key + " m/:k)"
        if k < 0.86:
            return "(k: " + key + " m/:k: " + self.value() + " m/:k)"
        if k < 0.9:
            # Emptied, the map indexes its keys anew: case variants put after may share a hash again.
            return "(clear m put/case m " + key + " 1 length? m)"
        if k < 0.94:
            word = self.r.choice(WORDS)
            if self.r.random() < 0.5:
                return "m/" + word
            return "(m/" + word + ": " + self.value() + " m/" + word + ")"
        return "length? m"

    def map_maker(self):
        if self.r.random() < 0.15:
            # Many keys of one spelling in different cases, past several resizes of the table.
            count = self.r.choice([20, 60, 200])
            return ('m: make map! [] repeat i ' + str(count) + ' [put/case m rejoin [pick ["k" "K"] odd? i i] i] '
                    'repeat i ' + str(count) + ' [put m to-word rejoin ["w" i] i]')
        pairs = " ".join(self.key() + " " + self.value() for _ in range(self.r.randrange(0, 7)))
        maker = "m: make map! reduce [" + pairs + "]"
        if self.r.random() < 0.2:
            maker += " m: copy m"
        return maker

    def case(self):
        operations = " ".join(self.operation() for _ in range(self.r.randrange(1, 7)))
        if self.r.random() < 0.15:
            operations += " " + " ".join(
                self.r.choice(['select m "K' + str(i) + '"', "select m 'W" + str(i), 'select/case m "k' + str(i) + '"'])
                for i in range(1, 8))
        return "show [" + self.map_maker() + " reduce [" + operations + " m]]"


def main():
    count = count_argument(3000)
    draw = Draw(int(sys.argv[3]) if len(sys.argv) > 3 else 20261213)
    cases = [draw.case() for _ in range(count)]
    names = ("in place", "general")
    compared = compare(sys.argv[1], PRELUDE, cases, ["TAV_MAP_KEYS"], names)
    if compared is None:
        return 1
    in_place, differ = compared
    # The draw must give both results and errors.
    errors = sum(1 for line in in_place if line.startswith("error"))
    print(f"{len(cases)} cases, {len(differ)} differ, {errors} raise")
    if errors < len(cases) // 50 or errors > len(cases) // 2:
        print("the cases no longer mix results and errors")
        return 1
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
