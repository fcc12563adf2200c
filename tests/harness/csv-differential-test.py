#!/usr/bin/env python3
"""load-csv with its reader beside load-csv reading every text by its grammar
(TAV_CSV_READER=0): a few thousand random texts of plain and quoted values, doubled quotes, quotes
left open, empty lines and every kind of line end, wide characters, read from their head or
further on, with every delimiter and quote the refinements take (characters, strings of one and
more characters, the empty string, a delimiter equal to the quote) and every refinement. Each case
prints the result, or the error's id and message; the two runs must print the same lines."""
import random
import sys

from differential import compare, count_argument, tav_text

PRELUDE = """Tav []
show: func [code [block!] /local result] [
    set/any 'result try code
    print either error? :result [
        [mold/only/flat code "=>" result/id mold result/arg1]
    ] [
        [mold/only/flat code "=>" mold/all/flat :result]
    ]
]
"""

PIECES = ["a", "bc", "", " x ", "1.5", "\u00e9t\u00e9", "\u4e2d", "'q'"]
REFINEMENTS = ["", "", "", "/flat", "/as-columns", "/trim", "/header", "/as-records", "/flat/trim",
               "/header/as-records", "/as-columns/flat"]
DELIMITERS = ['#","', '#";"', '";"', '"::"', '""', '#"^""', '#"^/"', '"a"', '#"\u00e9"']
QUOTES = ["#\"'\"", '#"^""', '#"|"', '#"^/"']


class Draw:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def value(self, delimiter, quote):
        piece = self.r.choice(PIECES)
        k = self.r.random()
        if k < 0.3:
            inner = piece + self.r.choice(["", quote + quote, delimiter, "\n", "\r\n"]) + self.r.choice(PIECES)
            return quote + inner + (quote if self.r.random() < 0.95 else "")
        if k < 0.35:
            return piece + quote + self.r.choice(PIECES)
        if k < 0.38:
            return quote + piece + quote + "x"
        return piece

    def text(self, delimiter, quote):
        width = self.r.choice([1, 2, 2, 3])
        lines = []
        for _ in range(self.r.randrange(0, 5)):
            count = width if self.r.random() < 0.85 else self.r.choice([1, width + 1])
            lines.append(delimiter.join(self.value(delimiter, quote) for _ in range(count)))
        ends = ["\n", "\n", "\r\n", "\r"]
        text = "".join(line + self.r.choice(ends) for line in lines)
        if self.r.random() < 0.5 and text:
            text = text[: -1] if text.endswith("\n") and not text.endswith("\r\n") else text
        if self.r.random() < 0.1:
            text += self.r.choice(["\n", "\n\n", delimiter])
        return text

    def case(self):
        refinement = self.r.choice(REFINEMENTS)
        arguments = []
        delimiter, quote = ",", '"'
        if self.r.random() < 0.3:
            written = self.r.choice(DELIMITERS)
            refinement += "/with"
            arguments.append(written)
            delimiter = {'#","': ",", '#";"': ";", '";"': ";", '"::"': "::", '""': ",", '#"^""': '"',
                         '#"^/"': "\n", '"a"': "a", '#"\u00e9"': "\u00e9"}[written]
        if self.r.random() < 0.2:
            written = self.r.choice(QUOTES)
            refinement += "/quote"
            arguments.append(written)
            quote = {"#\"'\"": "'", '#"^""': '"', '#"|"': "|", '#"^/"': "\n"}[written]
        text = tav_text(self.text(delimiter, quote))
        if self.r.random() < 0.1:
            text = "skip " + text + " 2"
        return "show [load-csv" + refinement + " " + text + (" " + " ".join(arguments) if arguments else "") + "]"


def main():
    count = count_argument(3000)
    draw = Draw(20261213)
    cases = [draw.case() for _ in range(count)]
    names = ("reader", "grammar")
    compared = compare(sys.argv[1], PRELUDE, cases, ["TAV_CSV_READER"], names)
    if compared is None:
        return 1
    read, differ = compared
    # The draw must reach rows as well as both kinds of error.
    unaligned = sum(1 for line in read if "not aligned" in line)
    invalid = sum(1 for line in read if "Invalid CSV" in line)
    print(f"{len(cases)} cases, {len(differ)} differ, {unaligned} not aligned, {invalid} invalid")
    if unaligned < len(cases) // 40 or invalid < len(cases) // 40 or unaligned + invalid > len(cases) // 2:
        print("the cases no longer mix rows and errors")
        return 1
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
