#!/usr/bin/env python3
"""The library functions done by steps of their own beside their walked bodies, and map keys
compared by their bytes beside the comparison installed: a few thousand calls of first to
fifth, last, empty?, rejoin, split, load-json, to-json, mod and modulo, and lookups in maps, drawn at random over series at their
head, inside and past their tail, other datatypes, rejoin blocks of literals, words, calls,
operators between integers and other values, parens and paths, split delimiters of every kind, JSON texts good and bad, values of every kind written as
JSON, remainders of integers small, large and at the limits, of zero and of other datatypes, and keys that differ in case,
width and type, are run once as usual and once with the steps and the byte comparison off
(TAV_LIBRARY_STEPS=0, TAV_TEXT_KEYS=0, TAV_ASCII_REJOIN=0, TAV_JSON_BYTES=0). Each prints its result, or its error with where and
near, and the value of the word the case may change; the two runs must print the same lines."""
import random
import sys

from differential import compare, count_argument, tav_text

PRELUDE = """Tav []
b: [1 "two" #"3" 4.5 [5] none]
s: "abcdef"
w: "ABC"
n: 7
f: 2.5
c: #"x"
t: 1.2.3
p: 3x4
e: %file.txt
u: http://example.org/a
g: func [x] [x * 2]
plus: :+
minus: make op! func [a b] [a - b - 1]
o: make object! [x: 1 y: "o"]
m: make map! ["a" 1 "k" 2 b 3]
h: make hash! [a 1 b 2]
cut: skip copy [1 2 3] 2 clear head cut
cuts: skip copy "abc" 2 clear head cuts
long: append/dup copy "" "long " 60
nothing: none
unset 'gone
keys: make map! ["alpha" 1 "Beta" 2 "" 3 "café" 4 %alpha 5 "x y" 6 <t> 7 "中" 8 alpha 9 "ALPHA-2" 10]
show: func [code [block!] /local r] [
    set/any 'r try code
    either error! = type? :r [
        print [mold/only/flat code "=>" r/id "where" mold r/where "near" mold/flat r/near "n" n]
    ] [
        print [mold/only/flat code "=>" replace/all mold/all/flat :r newline "<newline>" "n" n]
    ]
]
"""

SERIES = ["b", "s", "w", "next b", "next s", "tail b", "tail s", "back tail s", "cut", "cuts", "[]", '""',
          "at b 3", "at s 5", "#{0102}", "e", "u", "<tag>", "to paren! [1 2]", "'a/b/c", "h", "m",
          "copy m", "make map! []", "skip b 10", "head cut"]
OTHERS = ["t", "p", "n", "f", "c", "nothing", "none", "10:20:30", "1-Jan-2026", "o", "(1, 2, 3)", "true",
          ":g", "make vector! [integer! 8 [1 2 3]]"]
FUNCTIONS = ["first", "second", "third", "fourth", "fifth", "last", "empty?"]
TEXTS = ['"a b c"', '""', '" a  b "', '"abc"', '"a,b,,c"', '"k=v;k2=v2"', "next s", "tail s", "cuts",
         '"caf\u00e9 au lait"', '"A-b-A"', '"x, y, z"', '"\u4e2d \u6587"', "%a/b", '"aXbxc"', '"ab"',
         "skip \"1 2 3\" 2", '"a^/b^/"']
DELIMITERS = ['" "', '","', '#","', '#" "', '"="', '";"', '""', '#"a"', '"b"', 'charset " ,"', '", "',
              '"ab"', '"\u00e9"', '#"x"', '"-"', '#"^/"', "next \", \"", '"X"', '"A-"']
KEYS = ['"alpha"', '"ALPHA"', '"Alpha"', '"beta"', '"Beta"', '""', '"caf\u00e9"', '"CAF\u00c9"', "%alpha",
        '"x y"', '"X Y"', "<t>", '"\u4e2d"', "'alpha", '"alpha-2"', '"ALPHA-2"', '"gamma"', "next \"xalpha\"",
        "1", '"alph"']
ELEMENTS = ['"a"', '""', '"Zz"', "%f", "<t>", '#"q"', "1", "-3", "2.5", "50%", "$1.50", "1.2.3", "3x4",
            "10:20", "1-Jan-2026", "s", "w", "n", "f", "c", "t", "p", "e", "u", "b", "nothing", "none",
            '"\u4e2d"', "cuts", '#"\u00e9"', "-2147483648", "long",
            "true", "gone", "g 2", "n + 1", "(n * 2)", "o/y", "o/x", "[1 2]", "'lit", ":s", "#iss",
            "n: n + 1", "m", "o", "next s", "b/2", "n * 7 % 1000", "n - 3 * 2", "n % 0", "2147483647 + n",
            "n + 1.5", "n + none", "n // 2", '"a" + 1', "n + n + n", "n * 100000 * 100000", "-2147483648 % -1",
            "n % -3", "-7 % n", "n plus 1", "n minus 1", "n *", "f + n", "c + 1", "n + c"]


JSON_KEYS = ["a", "B", "name", "Name", "_", "_x1", "a-b", "x y", "", "1a", "\u00e9t\u00e9", "true", "none",
             "a/b", "k:", "it's", "a!", "-", "Id", "id", "__", "x-1", "Z9-", "a--b"]
JSON_STRINGS = ["", "plain", "quote \\\" here", "back\\\\slash", "a\\/b", "tab\\there", "line\\nfeed",
                "\\u00e9", "\\u4E2D", "\\ud83d\\ude00", "\\ud83d", "\\q", "\u00e9t\u00e9", "\\b\\f\\r",
                "\\u12", "ctl\x01"]
JSON_NUMBERS = ["0", "-0", "7", "-12", "123456789", "1234567890", "99999999999", "1.5", "-0.25", "12.250",
                "1e5", "2.5E-3", "01", "1.", ".5", "-", "3.14159265358979", "0.1"]


TAV_SCALARS = ["none", "true", "false", "0", "-7", "123456", "1.5", "0.1", "-0.0", "1e300", "2.5e-10", '"text"',
               '"q^"uote"', '"back\\\\slash"', '"tab^-x"', '"nl^/x"', '"ctl^(01)"', '"\u00e9"', '"\u4e2d"', '""',
               "50%", '#"c"', "'word", "1.2.3", "1-Jan-2026", "$1.50", "%file", "<tag>", "next [1 2]",
               "to paren! [1]", "make object! [a: 1]", "make hash! [a 1]"]
TAV_KEYS = ['"k"', '"K"', "'k", "'Name", "1", '#"c"', '"x y"', '"q^"k"', '"nl^/k"', "'a-b"]


NUMBERS = ["0", "1", "-1", "7", "-7", "13", "-13", "65537", "1000003", "536870911", "-536870911", "536870912",
           "-536870912", "1073741824", "-1073741825", "1500000000", "-1500000000", "-2000000000", "2147483647",
           "-2147483647", "-2147483648", "2147483646", "2.5", "-0.5", "1e10", "#\"a\"",
           "$3", "10%", "1x2", "none", '"7"', "n", "n * 1000", "n - 10"]


class Draw:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def target(self):
        return self.r.choice(SERIES) if self.r.random() < 0.8 else self.r.choice(OTHERS)

    def rejoin_block(self):
        count = self.r.choice([0, 1, 2, 3, 3, 4, 5])
        elements = []
        for _ in range(count):
            plain = self.r.random() < 0.75
            elements.append(self.r.choice(ELEMENTS[:32] if plain else ELEMENTS))
        text = "[" + " ".join(elements) + "]"
        return "next " + text if self.r.random() < 0.05 else text

    def blank(self):
        return self.r.choice(["", "", "", " ", "\n", "\t ", "\r\n"])

    def json(self, depth):
        k = self.r.random()
        if k < 0.2 and depth > 0:
            items = [self.json(depth - 1) for _ in range(self.r.choice([0, 1, 2, 3]))]
            return "[" + self.blank() + ("," + self.blank()).join(items) + self.blank() + "]"
        if k < 0.4 and depth > 0:
            pairs = ['"' + self.r.choice(JSON_KEYS) + '"' + self.blank() + ":" + self.blank() + self.json(depth - 1)
                     for _ in range(self.r.choice([0, 1, 2, 3]))]
            return "{" + self.blank() + ("," + self.blank()).join(pairs) + self.blank() + "}"
        if k < 0.6:
            return '"' + self.r.choice(JSON_STRINGS) + '"'
        if k < 0.85:
            return self.r.choice(JSON_NUMBERS)
        return self.r.choice(["true", "false", "null", "nul", "True"])

    def json_case(self):
        text = self.blank() + self.json(3) + self.blank()
        k = self.r.random()
        if k < 0.05:
            text = text + ","
        elif k < 0.08:
            text = text[: len(text) // 2]
        elif k < 0.1:
            text = text.replace("}", ",}", 1)
        return "load-json " + tav_text(text)

    def tav_value(self, depth):
        k = self.r.random()
        if k < 0.25 and depth > 0:
            return "reduce [" + " ".join(self.tav_value(depth - 1) for _ in range(self.r.choice([0, 1, 2, 3]))) + "]"
        if k < 0.5 and depth > 0:
            pairs = [self.r.choice(TAV_KEYS) + " " + self.tav_value(depth - 1) for _ in range(self.r.choice([0, 1, 2, 3]))]
            return "make map! reduce [" + " ".join(pairs) + "]"
        return self.r.choice(TAV_SCALARS[:20] if self.r.random() < 0.8 else TAV_SCALARS)

    def to_json_case(self):
        value = self.tav_value(3)
        k = self.r.random()
        if k < 0.1:
            return "to-json/pretty " + value + ' "  "'
        if k < 0.2:
            return "to-json/ascii " + value
        if k < 0.25:
            return "load-json to-json " + value
        return "to-json " + value

    def lookup(self):
        action = self.r.choice(["select", "select/case", "find", "find/case", "select/same", "pick"])
        key = self.r.choice(KEYS)
        if self.r.random() < 0.2:
            return "keys/(" + key + ")"
        return action + " keys " + key

    def number(self):
        if self.r.random() < 0.6:
            return str(self.r.randint(-70000, 70000))
        return self.r.choice(NUMBERS)

    def remainder(self):
        a, b = self.number(), self.number()
        kind = self.r.choice(["//", "mod", "modulo"])
        return f"{a} // {b}" if kind == "//" else f"{kind} {a} {b}"

    def case(self):
        k = self.r.random()
        if k < 0.1:
            code = self.remainder()
        elif k < 0.35:
            code = self.r.choice(FUNCTIONS) + " " + self.target()
        elif k < 0.6:
            code = "rejoin " + self.rejoin_block()
        elif k < 0.62:
            code = "rejoin " + self.target()
        elif k < 0.72:
            code = "split " + self.r.choice(TEXTS) + " " + self.r.choice(DELIMITERS)
        elif k < 0.8:
            code = self.lookup()
        elif k < 0.9:
            code = self.json_case()
        else:
            code = self.to_json_case()
        if self.r.random() < 0.1:
            code = "loop 2 [" + code + "]"
        return "show [" + code + "]"


def main():
    count = count_argument(3000)
    draw = Draw(20261213)
    cases = [draw.case() for _ in range(count)]
    names = ("stepped", "walked")
    compared = compare(sys.argv[1], PRELUDE, cases, ["TAV_LIBRARY_STEPS", "TAV_TEXT_KEYS", "TAV_ASCII_REJOIN",
                                                    "TAV_JSON_BYTES"], names)
    if compared is None:
        return 1
    stepped, differ = compared
    # The draw must reach both the steps and the walk: results as well as errors.
    errors = sum(1 for line in stepped if " where " in line)
    print(f"{len(cases)} cases, {len(differ)} differ, {errors} raise")
    if errors < len(cases) // 20 or errors > len(cases) // 2:
        print("the cases no longer mix results and errors")
        return 1
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
