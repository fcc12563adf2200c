#!/usr/bin/env python3
"""Emptied frames kept for reuse beside frames given back at once: a few hundred steps drawn at
random make and drop trees of blocks, strings small and past the big-frame size, maps and kept
values, with collections between them, once with the spare frames on and once with them off
(TAV_SPARE_FRAMES=0). Each step prints what it made; the two runs must print the same lines."""
import random
import sys

from differential import switch_main

PRELUDE = """Tav []
kept: make block! 16
make-tree: func [depth] [
    either depth > 0 [reduce [make-tree depth - 1 make-tree depth - 1]] [reduce [none none]]
]
check: func [tree /local left] [
    left: first tree
    either none? left [1] [1 + (check left) + check second tree]
]
text-sum: func [text /local total] [
    total: 0
    foreach c text [total: total * 31 + (to integer! c) // 1000003]
    total
]
strings: func [count size /local out] [
    out: make block! count
    repeat i count [append out append/dup copy "" #"a" + (i // 26) size]
    out
]
table: func [count /local m total] [
    m: make map! []
    repeat i count [put m rejoin ["k" i] i * 3]
    total: 0
    repeat i count [total: total + select m rejoin ["k" i]]
    total
]
"""


class Draw:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def step(self):
        k = self.r.random()
        if k < 0.25:
            return f"print ['tree check make-tree {self.r.randint(1, 10)}]"
        if k < 0.45:
            count, size = self.r.randint(1, 400), self.r.randint(0, 3000)
            return f"s: strings {count} {size} print ['strings length? s text-sum last s]"
        if k < 0.55:
            size = self.r.choice([1000, 500000, 2100000, 3000000])
            return f"big: append/dup copy \"\" #\"z\" {size} print ['big length? big last big]"
        if k < 0.7:
            return f"print ['table table {self.r.randint(1, 800)}]"
        if k < 0.8:
            return f"append/only kept make-tree {self.r.randint(1, 8)} print ['kept length? kept check last kept]"
        if k < 0.85:
            return "clear kept print ['cleared length? kept]"
        if k < 0.95:
            return "recycle print ['recycled length? kept]"
        return "s: big: none print ['dropped]"


def main():
    return switch_main(PRELUDE, Draw(20261213).step, 300, "TAV_SPARE_FRAMES", ("spares", "no spares"), "steps")


if __name__ == "__main__":
    sys.exit(main())
