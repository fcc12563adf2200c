#!/usr/bin/env python3
"""The collector's index of where buffers start in each frame beside the walk of the frame from
its start: a few hundred steps drawn at random keep values, drop some from the middle of what was
kept, and run natives that hold pointers into buffers while they allocate (sort, parse, rejoin,
form), with collections between them, once with the index (TAV_GC_FRAME_INDEX=1) and once
without. Run with TAV_GC_VERIFY=1, each cycle also checks every point the index knows. Each step
prints what it made; the two runs must print the same lines."""
import random
import sys

from differential import switch_main

PRELUDE = """Tav []
kept: make block! 64
texts: func [count size /local out] [
    out: make block! count
    repeat i count [append out append/dup copy "" #"a" + (i // 26) size]
    out
]
text-sum: func [text /local total] [
    total: 0
    foreach c text [total: total * 31 + (to integer! c) // 1000003]
    total
]
words: func [count /local out] [
    out: copy ""
    repeat i count [append out rejoin ["w" i * 7 // 13 " "]]
    out
]
"""


class Draw:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def step(self):
        r = self.r
        k = r.random()
        if k < 0.2:
            count, size = r.randint(1, 300), r.randint(0, 900)
            return f"append/only kept texts {count} {size} print ['kept length? kept text-sum last last kept]"
        if k < 0.35:
            return (f"s: sort texts {r.randint(1, 200)} {r.randint(0, 60)} "
                    "print ['sorted length? s text-sum first s]")
        if k < 0.5:
            return (f"n: 0 parse words {r.randint(1, 400)} [any [\"w\" copy d to \" \" skip (n: n + length? d)]] "
                    "print ['parsed n]")
        if k < 0.6:
            return f"print ['formed length? form texts {r.randint(1, 100)} {r.randint(0, 40)}]"
        if k < 0.75:
            return ("if 2 < length? kept [remove at kept to integer! (length? kept) / 2] "
                    "print ['middle length? kept]")
        if k < 0.8:
            return "if not empty? kept [remove kept] print ['first length? kept]"
        if k < 0.9:
            return "recycle print ['recycled length? kept]"
        return "s: d: none print ['dropped]"


def main():
    return switch_main(PRELUDE, Draw(20261214).step, 300, "TAV_GC_FRAME_INDEX", ("index", "walk"), "steps")


if __name__ == "__main__":
    sys.exit(main())
