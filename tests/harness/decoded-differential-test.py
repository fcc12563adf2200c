#!/usr/bin/env python3
"""Decoded forms beside the walk: random programs of functions (arguments, refinements, locals
read before and after they are set, set-words of arguments and locals, chained or inside
expressions, a run dropped after it set some, loops in functions over their locals, series read
by length?, pick, first, last, empty?, next, back, skip, index? and the like, of every kind and of none, blocks changed
by poke, append, take, insert and reverse/part and maps by put as whole statements, and blocks
changed inside expressions and inner loops, copied or moved by at, and given other kinds, math natives given
numbers and values of other types, paths read and set
on blocks, objects, maps, strings, functions, none and numbers, in range and out of it, by elements
written or read from words, and
stores through paths and sets of global words in functions and loops followed by a statement
that stops the run, the series and words printed after, loops of every kind in functions over
their locals or global words, nested, left by break and return, over series their bodies change),
integer and float operations at the 32-bit edges, and, or and xor of logic values, integers and others, datatypes compared, choices, loops, returns, recursion near the
depth limit and set-words given no value, called again and again while the code changes between
calls (bodies changed through an alias, callees redefined with another arity, operators and
conditionals redefined, globals unset, a recycle), case (with /all), any, all, forever and the
datatype tests, nested, left by break and return, over values of every kind and raising, and text
compared with text and other values, by operators and by the comparison natives (letters of either
case, Latin-1 and wider characters, other text types, ordered where that raises), text holding
numbers made integers, select on
maps by keys present and absent and on other values, loops in the bodies of loops at the top level
(over global words, left by break, raising at a later pass), loops at the top level left at their
bodies' own level by break, return and exit (and while's condition left so), and reduce and rejoin of blocks written in the code
(empty, nested, of values of every kind and of no value, written on several lines, holding sets
of locals and globals or after a store, raising after a block was made, read at once, and in
functions that call themselves to build trees), and conditionals' blocks that do not decode, walked
when taken (with a leaving from them), the code around them decoded. Each
batch of programs runs once as usual and once with every body walked (TAV_DECODED=0); the two
outputs must be the same, byte for byte.

    decoded-differential-test.py [--overflow-by-id] TAV COUNT [SEED]

runs COUNT programs drawn from SEED (from the time when not given, and printed); a failing batch
is left in the temporary folder with the command that runs it.

--overflow-by-id is for the sanitized program, which stops a run at 48 MB of machine stack before
its frames run out. A decoded call takes less machine stack than the walk's, so a recursion
without end stops there in another of its frames decoded than walked: a stack overflow is
compared by its id alone, and every other line byte for byte."""
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile
import time

BATCH = 40
JOBS = 3

PRELUDE = """Tav []
plus-op: :+ minus-op: :- either-native: :either if-native: :if
show: func [code [block!] /local r] [
    set/any 'r try code
    either error? get/any 'r [
        print [mold/only code "=>" r/id "where" mold r/where "near" mold/all r/near]
    ] [
        print [mold/only code "=>" mold/all get/any 'r]
    ]
]
nothing: func [] []
restore: does [set '+ :plus-op set '- :minus-op set 'either :either-native set 'if :if-native]
"""

INTEGERS = ["0", "1", "2", "3", "-1", "7", "100", "65536", "46341", "2147483647", "-2147483648",
            "2147483646", "-2147483647", "1000000"]
FLOATS = ["0.5", "1.5", "-2.25", "1e10", "1e308", "-0.0", "3.0", "0.1", "0.2", "0.3", "2.0", "-1e308",
          "2147483648.0"]
# Floats no literal writes: the infinities and NaN, which compare and add as the handlers say.
SPECIAL_FLOATS = ["(1e308 * 10.0)", "(-1e308 * 10.0)", "(1e308 * 10.0 - (1e308 * 10.0))"]
MATH = ["+", "-", "*", "+", "-", "*", "//", "%", "/"]
COMPARE = ["<", ">", "=", "<>", "<=", ">=", "=="]
LOGIC = ["and", "or", "xor"]
COMPARE_NATIVES = ["equal?", "not-equal?", "strict-equal?", "lesser?", "greater?", "lesser-or-equal?",
                   "greater-or-equal?"]
# Series read in place by decoded forms, and values they refuse (left to the walk, which raises).
# The last of the series is a block whose head lies past its tail (its cells cleared after).
SERIES = ["[1 2 3]", "next [4 5 6]", "tail [7]", "[]", '"abc"', '""', "#{0102}", "make map! []", "none", "x",
          "(past: next next copy [1 2 3] clear head past past)"]
READS = ["length?", "tail?", "head?", "first", "second", "third", "last", "empty?", "next", "next", "back", "head",
         "tail", "index?", "skip 1", "skip -1"]
GLOBALS = ["x", "y", "z"]
# Words holding series, an object and a map, for paths; each program sets them afresh. A path's
# word may also hold a number, none or a function, and its element may miss, or be a paren.
DATA = ["blk", "obj", "mp", "txt"]
DATA_VALUES = ['blk: copy [1 2.5 "s" [4] none k 3]', 'obj: make object! [x: 1 y: 2.5 f: does [3] s: "t"]',
               'mp: make map! [k 1 "s" 2 3 4 "日本" 5 none 6]', 'txt: copy "abc"',
               'cut-text: at copy "abcd" 3 clear head cut-text']
ELEMENTS = ["1", "2", "3", "4", "7", "0", "-1", "k", "x", "y", "f", "s", "nope", "none"]
# Elements each of those finds, as each program first sets them.
FOUND = {"blk": ["1", "2", "k", "7"], "obj": ["x", "y", "s"], "mp": ["k", "3"], "txt": ["1", "3"]}
STORED_AT = ["1", "2", "7", "0", "k", "x", "1", "2"]
ORDER = ["f", "g", "h", "r"]
# Natives called in place by decoded forms, by arity, and values of the types they refuse or take
# another way (left to the walk, which raises or answers).
NATIVES = {1: ["square-root", "sine", "cosine", "tangent", "arcsine", "arctangent", "log-10", "log-e", "exp",
               "negative?", "positive?", "sign?", "zero?", "NaN?", "to integer!", "not", "form", "negate", "absolute",
               "to float!", "to char!", "to string!", "to-integer", "to-string", "round", "type?", "type?/word"],
           2: ["arctangent2", "shift", "max", "min", "mod", "modulo"]}
# Keys looked up in the maps the programs make: present, of another case, absent, of other types.
SELECT_KEYS = ["'k", "'K", "first [k:]", '"s"', '"S"', "3", "3.0", "'x", '"x"', "none", '#"s"', "<s>", "%s", "[k]",
               "txt", '"日本"', "'y"]
# Text compared in place by decoded forms: letters of either case, Latin-1 and wider characters
# (one, two and four bytes a unit), other text types, heads moved (`cut-text`'s past its tail), and values
# of no text type.
TEXTS = ['"abc"', '"ABC"', '"Abd"', '"ab"', '""', '"é"', '"É"', '"e"', '"ÿ"', '"Ÿ"', '"日本"', '"日"', '"😀a"',
         '"😀A"', '"ß"', '%abc', '%ABC', '<abc>', 'http://abc', 'a@b', 'next "xABC"', 'tail "abc"', 'txt',
         'blk/3', 'none', '#"a"', '1', '[1]', 'cut-text', '"12"', '"-7"', '"2147483648"', '%42']
ODD = ["none", '"s"', "1x2", "$1", "10%", '#"a"', "1.2.3", "0:00:01", "[1]", "-0.0", "1e308", "-1"]


def count_name(nesting):
    # The local that counts the passes of a loop at that depth of loops.
    return "passes-%d" % nesting


class Program:
    def __init__(self, r, index):
        self.r = r
        self.index = index
        self.functions = {}  # name -> (arguments, refinements)
        # A body calls only functions named before its own, so that calls do not go round in
        # circles: an endless recursion costs the sanitized program seconds to unwind.
        self.callable = None
        self.counters = set()

    def number(self):
        k = self.r.random()
        if k < 0.02:
            return self.r.choice(SPECIAL_FLOATS)
        if k < 0.7:
            return self.r.choice(INTEGERS)
        return self.r.choice(FLOATS)

    def atom(self, names, depth):
        if self.r.random() < 0.03:
            return self.r.choice(TEXTS)
        k = self.r.random()
        if k < 0.3:
            return self.number()
        if k < 0.6 and names:
            return self.r.choice(names)
        if k < 0.75:
            return self.r.choice(GLOBALS)
        if k < 0.85 and depth > 0:
            return "(" + self.expression(names, depth - 1) + ")"
        if k < 0.85:
            return self.series_read(names)
        if k < 0.92:
            return self.path_read(names)
        if k < 0.95:
            return self.native_call(names, depth)
        if depth > 0 and self.candidates():
            return self.call(names, depth - 1)
        return self.number()

    def series_read(self, names):
        if self.r.random() < 0.06:
            return self.change_value(names)
        if self.r.random() < 0.15:
            # A map's value by its key, present or not, of the case stored or another; or select
            # given another series or none, which the walk answers or refuses.
            return "(select %s %s)" % (self.r.choice(["mp", "mp", "mp", "obj", "blk", "txt", "none"] + names),
                                       self.r.choice(SELECT_KEYS + names))
        series = self.r.choice(SERIES + names)
        if self.r.random() < 0.3:
            return "(pick %s %s)" % (series, self.r.choice(["1", "2", "4", "0", "-1", "-2", "-3", "1.5"] + names))
        if self.r.random() < 0.1:
            return "(skip %s %s)" % (series, self.r.choice(["2", "-5", "0", "1.5", "none"] + names))
        return "(%s %s)" % (self.r.choice(READS), series)

    def native_call(self, names, depth):
        arity = self.r.choice([1, 1, 1, 2])
        native = self.r.choice(NATIVES[arity])
        given = [self.r.choice(ODD) if self.r.random() < 0.2 else self.atom(names, max(depth - 1, 0))
                 for _ in range(arity)]
        text = " ".join([native] + given)
        return "(%s)" % text if self.r.random() < 0.5 else text

    def path_read(self, names):
        k = self.r.random()
        word = self.r.choice(DATA * 3 + names + ["x", "nothing", "none"])
        if k < 0.5:
            return "%s/%s" % (word, self.r.choice(FOUND.get(word, ELEMENTS)))
        if k < 0.85:
            return "%s/%s" % (word, self.r.choice(ELEMENTS))
        if k < 0.9:
            return "%s/%s/1" % (word, self.r.choice(["4", "s", "3"]))
        if k < 0.95:
            return "%s/(%s)" % (word, self.r.choice(["1 + 1", "'x", "3"]))
        if k < 0.98:
            # An element read from a word: an index, another value, or no value at all.
            return "%s/:%s" % (word, self.r.choice(names + GLOBALS + ["nothing", "nope"]))
        return ":%s/%s" % (word, self.r.choice(ELEMENTS))

    def path_store(self, names, depth):
        # A store through a path, the last step of its statement.
        word = self.r.choice(DATA * 3 + names)
        if self.r.random() < 0.15:
            # The index read from a word, which the value may set first.
            at = self.r.choice(names + GLOBALS)
            value = self.expression(names, depth)
            if self.r.random() < 0.2:
                value = "%s: %s" % (at, self.r.choice(["1", "2", "5", "0", "'k"]))
            return "%s/:%s: %s" % (word, at, value)
        return "%s/%s: %s" % (word, self.r.choice(STORED_AT), self.expression(names, depth))

    def candidates(self):
        if self.callable is None:
            return sorted(self.functions)
        return [n for n in ORDER[:ORDER.index(self.callable)] if n in self.functions]

    def call(self, names, depth):
        name = self.r.choice(self.candidates())
        arguments, refinements = self.functions[name]
        path = name
        extra = []
        for refinement, count in refinements:
            if self.r.random() < 0.4:
                path += "/" + refinement
                extra += [self.atom(names, depth) for _ in range(count)]
        return " ".join([path] + [self.atom(names, depth) for _ in range(arguments)] + extra)

    def text_value(self, names):
        if names and self.r.random() < 0.3:
            return self.r.choice(names)
        return self.r.choice(TEXTS)

    def condition(self, names, depth):
        if self.r.random() < 0.05:
            # A value's datatype against a datatype, or against another value.
            kind = self.r.choice(["integer!", "string!", "none!", "logic!", "block!", "float!"] + names)
            return "%s %s type? %s" % (kind, self.r.choice(COMPARE), self.atom(names, 0))
        if depth > 0 and self.r.random() < 0.1:
            # Two conditions joined by a logic operator, or a condition and another value.
            right = self.condition(names, depth - 1) if self.r.random() < 0.8 else self.atom(names, 0)
            return "(%s) %s (%s)" % (self.condition(names, depth - 1), self.r.choice(LOGIC), right)
        if self.r.random() < 0.2:
            return "%s %s %s" % (self.text_value(names), self.r.choice(COMPARE), self.text_value(names))
        if self.r.random() < 0.1:
            # A comparison native called by name, its arguments whole expressions.
            left = self.r.choice([self.text_value(names), self.expression(names, max(depth - 1, 0))])
            return "%s %s %s" % (self.r.choice(COMPARE_NATIVES), left, self.atom(names, 0))
        if self.r.random() < 0.8:
            return self.atom(names, depth) + " " + self.r.choice(COMPARE) + " " + self.atom(names, 0)
        return self.r.choice(["true", "false", "none", "0"] + names)

    def expression(self, names, depth):
        k = self.r.random()
        if depth > 0 and k < 0.15:
            return "either %s [%s] [%s]" % (self.condition(names, depth - 1), self.expression(names, depth - 1),
                                           self.expression(names, depth - 1))
        if depth > 0 and k < 0.2:
            return "%s %s [%s]" % (self.r.choice(["if", "unless"]), self.condition(names, depth - 1),
                                   self.expression(names, depth - 1))
        if depth > 0 and k < 0.23:
            return "do [%s]" % self.expression(names, depth - 1)
        if depth > 0 and k < 0.3:
            return self.control(names, depth - 1)
        if depth > 0 and k < 0.37:
            return self.reduced(names, depth - 1)
        text = self.atom(names, depth)
        for _ in range(self.r.randint(0, 2)):
            text += " " + self.r.choice(MATH + COMPARE[:2] + LOGIC) + " " + self.atom(names, max(depth - 1, 0))
        return text

    def control(self, names, depth, exit=None):
        # case (with /all), switch, any, all and the datatype tests, over values of every kind; a
        # case, switch or any may hold a break or return (`exit`), and some raise (a condition of
        # no value, a condition without its block).
        k = self.r.random()
        if k < 0.4:
            pairs = []
            for _ in range(self.r.randint(0, 3)):
                branch = self.expression(names, depth)
                if self.r.random() < 0.2:
                    branch = "%s: %s %s" % (self.r.choice(GLOBALS), self.atom(names, depth), branch)
                if exit and self.r.random() < 0.4:
                    branch = exit
                pairs.append("%s [%s]" % (self.truth(names, depth), branch))
            if self.r.random() < 0.05:
                pairs.append(self.r.choice(["nothing [1]", "x", "true 5"]))
            return "%s [%s]" % (self.r.choice(["case", "case", "case/all"]), " ".join(pairs))
        if k < 0.5:
            # switch over cases of several kinds, some sharing a block, some without one, with or
            # without a default; the value may be of a kind no case holds.
            cases = []
            for _ in range(self.r.randint(0, 4)):
                cases.append(self.r.choice(["0", "1", "2", '"s"', '"S"', "#\"c\"", "k", "none", "1.5", "[1]"]))
                if self.r.random() < 0.7:
                    branch = exit if exit and self.r.random() < 0.3 else self.expression(names, depth)
                    cases.append("[%s]" % branch)
            value = self.r.choice(["i", "y", '"s"', "'k", "#\"c\"", "none", "1.5"] + [self.atom(names, depth)])
            if self.r.random() < 0.3:
                return "switch/default %s [%s] [%s]" % (value, " ".join(cases), self.expression(names, depth))
            return "switch %s [%s]" % (value, " ".join(cases))
        if k < 0.75:
            values = [self.truth(names, depth) for _ in range(self.r.randint(0, 3))]
            if exit and self.r.random() < 0.3:
                values.insert(self.r.randint(0, len(values)), exit)
            if self.r.random() < 0.05:
                values.append("nothing")
            return "%s [%s]" % (self.r.choice(["any", "all"]), " ".join(values))
        return "%s %s" % (self.r.choice(["none?", "integer?", "string?", "block?", "logic?", "float?"]),
                          self.r.choice([self.atom(names, depth), self.series_read(names), self.path_read(names)]))

    def reduced(self, names, depth):
        # reduce of a block written in the code: a block made by a decoded run, whose values may
        # raise, set words or give no value; read at once or given on.
        parts = [self.expression(names, depth) for _ in range(self.r.randint(0, 3))]
        k = self.r.random()
        if k < 0.15:
            parts.append(self.r.choice(ODD + ["nothing", "do []", "[a b]", "'w", "reduce []"]))
        elif k < 0.25 and names:
            parts.append("%s: %s" % (self.r.choice(names), self.atom(names, 0)))
        elif k < 0.3:
            parts.append("%s: %s" % (self.r.choice(GLOBALS), self.atom(names, 0)))
        elif k < 0.35:
            parts.append("blk/1: %s" % self.atom(names, 0))
        self.r.shuffle(parts)
        # rejoin of the same: text joined in place from pieces of text and numbers, the rest walked.
        word = "reduce"
        if self.r.random() < 0.3:
            word = "rejoin"
            if self.r.random() < 0.7:
                parts.insert(0, self.r.choice(['"t"', '"t"', '""', '"\u00e9"', "#\"c\""]))
        if self.r.random() < 0.2:
            # Values written on lines of their own: the block made keeps none of their marks.
            parts = [self.r.choice(["1", '"s"', "[x]", "none", "'w"]) for _ in range(2)] + parts
            block = "%s [\n%s\n]" % (word, "\n".join(parts))
        else:
            block = "%s [%s]" % (word, " ".join(parts))
        return self.r.choice([block, block, block, block, "length? " + block, "first " + block, "last " + block,
                              "pick %s 2" % block, "either %s [%s] [reduce [none none]]" % (
                                  self.condition(names, 0), block)])

    def truth(self, names, depth):
        if self.r.random() < 0.5:
            return self.condition(names, depth)
        return self.r.choice([self.atom(names, depth), self.control(names, max(depth - 1, 0)), "none? " + self.atom(names, 0)])

    def body(self, names, depth, returns=True, settable=()):
        statements = []
        for _ in range(self.r.randint(1, 3)):
            k = self.r.random()
            if settable and self.r.random() < 0.25:
                statements.append(self.frame_loop(names, settable, depth))
            elif settable and self.r.random() < 0.35:
                targets = self.r.sample(settable, min(len(settable), self.r.choice([1, 1, 1, 2])))
                statements.append("".join(t + ": " for t in targets) + self.expression(names, depth))
            elif k < 0.08:
                statements.append(self.path_store(names, depth))
            elif k < 0.12:
                # A store made twice, or a global counted twice, shows in what is printed after.
                choices = ["blk/1: blk/1 + 1", "y: y + 1", "z: z * 2",
                           "%s: %s" % (self.r.choice(GLOBALS), self.expression(names, depth)),
                           # A block that does not decode, walked when taken, the code around it
                           # decoded.
                           "if %s [append/dup blk %s 2 y: y + 1]" % (self.condition(names, 0), self.atom(names, 0))]
                if settable:
                    # A local set inside a statement that may stop after it: the walk must see it
                    # as it was before the statement.
                    t = self.r.choice(settable)
                    choices.append("y: 0 + (%s: %s + 1) * %s" % (t, t, self.atom(names, 0)))
                    # A string's path stops the run where the walk answers without an error.
                    choices.append("y: 0 + (%s: %s + 1) + either txt/1 [1] [0]" % (t, t))
                    choices.append("blk/2: %s: %s + 1" % (t, t))
                    # A store of an operator on an integer written in the code, in one step, of
                    # an argument or local that may hold anything, at the 32-bit edges.
                    choices.append("%s: %s %s %s" % (t, self.r.choice(names + [t]), self.r.choice(["+", "-", "*"]),
                                                     self.r.choice(INTEGERS)))
                    # The same of any operands: values, words of any kind, parens, wrong types.
                    choices.append("%s: %s %s %s" % (t, self.atom(names, depth), self.r.choice(["+", "-", "*", "/"]),
                                                     self.atom(names, depth)))
                statements.append(self.r.choice(choices))
            elif k < 0.2:
                statements.append(self.change_statement(names))
            elif k < 0.16:
                statements.append(self.path_read(names))
            elif returns and k < 0.15:
                statements.append("if %s [return %s]" % (self.condition(names, depth), self.expression(names, depth)))
            elif returns and k < 0.2:
                statements.append(self.control(names, depth, "return " + self.atom(names, 0)))
            elif k < 0.25:
                inner = self.expression(names, depth)
                if settable and self.r.random() < 0.5:
                    target = self.r.choice(settable)
                    inner = "%s: %s %s" % (target, self.expression(names, depth), target)
                statements.append("loop %d [%s]" % (self.r.randint(0, 3), inner))
            else:
                statements.append(self.expression(names, depth))
        return " ".join(statements)

    def change_statement(self, names):
        # poke, append and reverse/part as a whole statement, on the global block, an alias of it moved by
        # next or at its tail, a string, none, a number or a block written in the code, with indexes
        # and parts in range and out of it and of other types, and values of every kind; put into
        # the global map (or the other data) by keys present, of another case, new, or refused.
        if self.r.random() < 0.3:
            target = "mp" if self.r.random() < 0.8 else self.r.choice(["blk", "obj", "txt", "none"] + names)
            key = self.r.choice(SELECT_KEYS + names + ['"new"', "'new", "i", "1 + i", 'rejoin ["w" i]'])
            value = self.r.choice(["i", "1.5", '"s"', "none", "()", "[1]", "'w"] + names + [self.number()])
            return "put %s %s %s" % (target, key, value)
        usual = self.r.random() < 0.6
        target = "blk" if usual else self.r.choice(
            ["next blk", "tail blk", "txt", "none", "1", "[5 6 7]", "obj", SERIES[-1]] + names)
        k = self.r.random()
        if k < 0.5:
            index = self.r.choice(["1", "2", "3", "7"] if usual else ["8", "0", "-1", "1.5", "'k", "none"] + names)
            value = self.r.choice(["i", "1.5", '"s"', "none", "()", "[1]", "'w", '#"c"'] + names + [self.number()])
            return "poke %s %s %s" % (target, index, value)
        if k < 0.7:
            # append of a value that stays one, spreads or is of no value, into a block that may
            # be out of room.
            value = self.r.choice(["i", "1.5", '"s"', "none", "()", "[1 2]", "'w", "next [3 4]"] + names)
            return "%s %s %s" % (self.r.choice(["append", "append", "append/only"]), target, value)
        if k < 0.78:
            return "take %s" % target
        if k < 0.86:
            # insert of a value, at a position found by at, into a block that may be out of room.
            value = self.r.choice(["i", "1.5", '"s"', "none", "()", "[1 2]", "'w"] + names)
            where = self.r.choice([target, target, "at %s %s" % (target, self.r.choice(["2", "0", "-1", "9", "i"]))])
            return "insert %s %s" % (where, value)
        part = self.r.choice(["2", "3", "7"] if usual else ["0", "-1", "100", "1.5", "'x", "none", "next blk"] + names)
        return "reverse/part %s %s" % (target, part)

    def change_value(self, names):
        # A change whose value is read on: taken, inserted, poked, reversed or appended inside an
        # expression (a run dropped after it puts the block back), a copy made, a position found by
        # at or find, a parity asked; of every kind of target and value.
        target = self.r.choice(["blk", "blk", "blk", "next blk", "tail blk", "txt", "none", "[5 6 7]", "obj"] + names)
        value = self.r.choice(["i", "1.5", '"s"', "none", "()", "[1 2]", "'w"] + names)
        index = self.r.choice(["1", "2", "0", "-1", "9", "1.5", "none"] + names)
        return self.r.choice([
            "(take %s)" % target, "(take %s)" % target, "(insert %s %s)" % (target, value),
            "(insert at %s %s %s)" % (target, index, value), "(length? insert %s %s)" % (target, value),
            "(poke %s %s %s)" % (target, index, value), "(first reverse/part %s %s)" % (target, index),
            "(length? append %s %s)" % (target, value), "(length? append/only %s %s)" % (target, value),
            "(copy %s)" % target, "(length? copy %s)" % target, "(copy/part %s %s)" % (target, index),
            "(find %s %s)" % (target, self.r.choice(['"b"', '#"c"', '"S"', "3", "'k"] + [value])),
            "(at %s %s)" % (target, index), "(first at %s %s)" % (target, index),
            "(%s %s)" % (self.r.choice(["even?", "odd?"]), self.r.choice(["i", "1.5", "none", "-3", "0"] + names))])

    def frame_loop(self, names, settable, depth, nesting=0):
        # A loop in a function: its body reads and sets the function's arguments and locals, may
        # leave by break, break/return or return, may hold another loop, and may change the series
        # it runs over. Its word is a local when the function has k among its locals, else the
        # global k.
        target = self.r.choice(settable)
        start = ""
        if self.r.random() < 0.6:
            # A step that mostly runs to the end: the target counted from a number.
            start = "%s: %s " % (target, self.r.choice(INTEGERS[:7] + FLOATS[:2]))
            steps = ["%s: %s %s %s" % (target, target, self.r.choice(["+", "-", "*", "plus-op"]),
                                       self.r.choice(INTEGERS[:7] + ["k", target]))]
        else:
            steps = ["%s: %s" % (target, self.expression(names, max(depth - 1, 0)))]
        if self.r.random() < 0.3:
            steps.insert(0, self.path_store(names, max(depth - 1, 0)))
        if self.r.random() < 0.3:
            # Stores into a block's cells at every pass, through the global word, a local alias or a
            # series moved on by next, of floats, counted values and values of other kinds; then,
            # maybe, a statement that stops the run at a later pass (a string's path, read in the
            # walk without an error): every store made before it is put back, none made twice.
            alias = self.r.choice(settable)
            value = self.r.choice(["blk/1 + 1", "blk/2 * 1.5", target, "%s + 0.25" % self.number(), "none", '"s"',
                                   "blk/1 - blk/2"])
            store = self.r.choice(["blk/%s: %s" % (self.r.choice(["1", "2", "7", "8"]), value),
                                   "%s: next blk %s/1: %s" % (alias, alias, value),
                                   "%s: blk %s/2: %s" % (alias, alias, value)])
            if self.r.random() < 0.4:
                store += " " + self.r.choice(["y: either %s/1 [1] [0]" % self.r.choice(["txt", "blk"]),
                                              "if %s > 2 [z: txt/1]" % count_name(nesting),
                                              "z: 1.5 * %s" % self.atom(names, 0)])
            steps.insert(self.r.randint(0, len(steps)), store)
        if self.r.random() < 0.5:
            steps.append(self.expression(names, 0))
        if self.r.random() < 0.3:
            steps.insert(self.r.randint(0, len(steps)), self.loop_exit(names))
        if self.r.random() < 0.3:
            # A global word set at any step of a pass (put back when the run is dropped after).
            steps.insert(self.r.randint(0, len(steps)), self.r.choice(
                ["y: y plus-op 1", "z: %s" % self.expression(names, 0), "x: y: %s" % self.atom(names, 0),
                 "case [%s [y: y plus-op 1]]" % self.truth(names, 0), "all [%s z: %s]" % (
                     self.truth(names, 0), self.atom(names, 0))]))
        if self.r.random() < 0.2:
            steps.insert(self.r.randint(0, len(steps)), self.control(names, 0, self.r.choice(
                ["break", "break/return " + self.atom(names, 0), "return " + self.atom(names, 0)])))
        if nesting < 2 and self.r.random() < 0.2:
            steps.insert(self.r.randint(0, len(steps)), self.frame_loop(names, settable, depth, nesting + 1))
        series = self.r.choice(["[1 2 3]", "[1 2 3]", "next [4 5 6]", "[]", "[1 2.5 none]", '"ab"', "none"] + names)
        kind = self.r.choice(["loop 3", "repeat k 3", "repeat k %s" % self.r.choice(["0", "2.5", "-1", "4", "none"]),
                              "foreach k " + series, "foreach [k t] " + series, "forall", "while", "until",
                              "forever"])
        if kind.startswith("foreach") and series in ("[1 2 3]", "[]") and self.r.random() < 0.3:
            # The body grows or shrinks the block it runs over (a block written in the body: it
            # keeps what an earlier call did to it).
            change = self.r.choice(["if (length? %s) < 6 [append %s 0]", "remove %s", "%s/1: k", "%s/2: 0.5 * k"])
            steps.append(change.replace("%s", "s-" + (self.callable or "top")))
            kind = kind.replace(series, "s-" + (self.callable or "top"))
            prefix = "s-%s: %s " % (self.callable or "top", series)
        else:
            prefix = ""
        step = " ".join(x for x in steps if x)
        # A count of passes keeps a while or until finite: a local of the function's for each depth
        # of loops, counted and tested by the original +, if and either (plus-op, if-native and
        # either-native), which no change redefines.
        count = count_name(nesting)
        self.counters.add(count)
        if kind == "while":
            return "{3}{0}: 0 while [if-native {0} < 4 [{1}]] [{0}: {0} plus-op 1 {2}]".format(
                count, self.condition(names, 0), step, start)
        if kind == "forever":
            # Left by a break, a break/return or a return at the fourth pass at the latest.
            leave = self.r.choice(["break", "break/return " + self.atom(names, 0), "return " + self.atom(names, 0)])
            check = self.r.choice(["if-native %s > 3 [%s]", "case [%s > 3 [%s]]", "any [%s < 4 %s]"]) % (count, leave)
            return "%s%s: 0 forever [%s: %s plus-op 1 %s %s]" % (start, count, count, count, check, step)
        if kind == "until":
            return "{3}{0}: 0 until [{0}: {0} plus-op 1 {2} either-native {0} > 3 [true] [{1}]]".format(
                count, step, self.condition(names, 0), start)
        if kind == "forall" or (kind.startswith("foreach") and series in names):
            # The body may set the word forall moves or put into the series foreach runs over,
            # which would keep either going: a count of passes ends them.
            step = "{0}: {0} plus-op 1 if-native {0} > 5 [break] {1}".format(count, step)
            start = "%s%s: 0 " % (start, count)
        if kind == "forall":
            # Over a local set to a block first, or over an argument, whatever it holds.
            word = self.r.choice(settable)
            series_start = "%s: %s " % (word, self.r.choice(["[1 2 3]", "next [4 5]", "[]", '"xy"'])) \
                if self.r.random() < 0.7 and word != target else ""
            return "%s%sforall %s [%s]" % (start, series_start, word, step)
        return "%s%s%s [%s]" % (start, prefix, kind, step)

    def loop_exit(self, names):
        kind = self.r.choice(["break", "break/return " + self.expression(names, 0), "return " + self.atom(names, 0)])
        return "if %s [%s]" % (self.condition(names, 0), kind)

    def define(self, name, arguments=None):
        if arguments is None:
            arguments = self.r.randint(0, 3)
        names = ["a", "b", "c"][:arguments]
        spec = list(names)
        refinements = []
        if self.r.random() < 0.3:
            refinements.append(("plus", 1))
            spec += ["/plus", "p"]
        locals_ = []
        if self.r.random() < 0.5:
            locals_ = self.r.choice([["t"], ["t", "u"], ["t", "u", "v"]])
            if self.r.random() < 0.6:
                locals_.append("k")
            spec += ["/local"] + locals_
        body_names = names + [n for r, _ in refinements for n in ["p"]] + locals_
        self.callable = name
        self.counters = set()
        body = self.body(body_names, 2, settable=locals_ + names)
        if self.counters:
            spec += ([] if locals_ else ["/local"]) + sorted(self.counters)
        if locals_ and self.r.random() < 0.5:
            # The locals' values at the end, whatever the body set.
            body += " " + self.r.choice(["reduce [%s]" % " ".join(locals_), locals_[-1], "t + 1"])
        if locals_ and self.r.random() < 0.15:
            # A store, then a local set in a statement that stops the run where the walk answers
            # without an error: the walk goes on from that statement, with the local as it was.
            t = locals_[0]
            body = "%s: %s %s %s: 0 + (%s: %s + 1) + either %s [1] [0] %s" % (
                t, self.r.choice(["0", "1", "x"]), self.r.choice(["blk/1: blk/1 + 1", "z: z + 1"]),
                self.r.choice(GLOBALS), t, t, self.r.choice(["txt/1", "blk/1", "1"]), t)
        if refinements and self.r.random() < 0.7:
            body = "either plus [%s] [%s]" % (self.expression(body_names, 1), body)
        self.callable = None
        self.functions[name] = (arguments, refinements)
        return "%s: func [%s] [%s]" % (name, " ".join(spec), body)

    def recursive(self):
        # Recursion near the depth limit: a depth drawn around where the walk overflows.
        depth = self.r.choice([10, 500, 1500, 2500, 3000, 3300, 3900, 4100, 100000])
        step = self.r.choice(["1 + r n - 1", "(r n - 1) + 1", "r n - 1", "either n > 1 [r n - 1] [n]",
                              "first reduce [r n - 1 n]"])
        self.functions.setdefault("r", (1, []))
        return ["r: func [n] [either n <= 0 [0] [%s]]" % step, "show [r %d]" % depth]

    def loop_code(self):
        value = self.r.choice(["()", "do []", "if i > 2 [()]", "nothing", "if i > 2 [nothing]",
                               "i * 2", "y + 1", self.expression(["i"], 1)])
        kind = self.r.choice(["loop 4", "repeat k 4", "foreach k [1 2 3 4]", "while [all [i < 4 i > -4]]",
                              "foreach k blk"])
        if self.r.random() < 0.4:
            # A store through a path, then a statement that may stop the run: a store made twice
            # shows in the series printed after.
            store = self.r.choice(["blk/1: blk/1 + 1", "blk/2: i", "blk/%s: i + 1" % self.r.choice(STORED_AT),
                                   "blk/1: %s" % self.path_read(["i"]), "obj/x: i", "obj/y: obj/y + 1",
                                   self.change_statement(["i"]), self.change_statement(["i"]),
                                   self.change_statement(["i"]) + " " + self.change_statement(["i"])])
            if kind == "foreach k blk" and any(grows in store + value for grows in ("put blk", "insert", "append")):
                # A put of a new key would grow the block at every pass.
                kind = "foreach k copy blk"
            return "show [i: 0 %s [i: i + 1 %s y: %s] reduce [i get/any 'y blk reflect obj 'changed]]" % (
                kind, store, value)
        if kind == "foreach k blk" and any(grows in value for grows in ("insert", "append")):
            # A value that puts into the block would grow it at every pass.
            kind = "foreach k copy blk"
        if self.r.random() < 0.4:
            return self.nested_loop(kind, value)
        if self.r.random() < 0.3:
            return self.leaving_loop(kind, value)
        return "show [i: 0 %s [i: i + 1 y: %s] reduce [i get/any 'y]]" % (kind, value)

    def leaving_loop(self, kind, value):
        # A break, break/return, return or exit at the body's own level (in a choice, a done
        # block or a loop of its own), after global words were set in the pass, or in while's
        # condition: the loop, show's function or nothing takes it.
        leave = self.r.choice(["break", "break/return " + self.atom(["i"], 0), "return " + self.atom(["i"], 0),
                               "exit", "break/return " + self.expression(["i"], 0)])
        place = self.r.choice(["if i = 3 [%s]", "either i > 2 [%s] [i]", "case [i = 2 [%s] i > 3 [y]]",
                               "any [i < 3 %s]", "do [if i = 2 [%s]]", "if i = 99 [%s]",
                               "repeat j 2 [if all [j = 2 i = 3] [%s]]", "if i = 3 [append/dup blk 0 1 %s]",
                               "%s"]) % leave
        if self.r.random() < 0.2:
            return ("show [i: 0 while [i: i plus-op 1 y: %s %s i < 5] [z: i]] show [reduce [i get/any 'y get/any 'z]]"
                    % (value, place))
        # forever ends at a later pass at the latest, counted by the original + (plus-op).
        end = " if-native i > 5 [break]" if kind == "forever" else ""
        return ("show [i: 0 %s [i: i plus-op 1 y: %s z: i %s blk/1: i%s] reduce [i get/any 'y]] "
                "show [reduce [i get/any 'y get/any 'z blk]]") % (kind, value, place, end)

    def nested_loop(self, kind, value):
        # A loop in the body, over a global word or none, left by break at some pass or raising
        # at a later pass of the outer loop: a run dropped in it leaves every word as it was
        # when its statement started, for the walk to run it again.
        inner = self.r.choice(["repeat j %s" % self.r.choice(["3", "3", "3", "0", "2.5", "none", "i"]),
                               "repeat j 3", "loop 2",
                               "while [j < 3]", "until", "forever"])
        # Counted and left by the original + and if (plus-op, if-native), which no change redefines.
        step = self.r.choice(["j: j plus-op 1", "y: y + j", "z: %s" % self.expression(["i", "j"], 0),
                              "if-native j > 1 [break]", "if i = 3 [y: %s]" % self.r.choice(ODD + ['"s" + 1']),
                              "blk/1: j", "j: j plus-op 1 if-native j > 2 [break/return j]",
                              # Changes in the inner loop, put back when a later pass raises.
                              "take blk", "insert blk j", "poke blk 1 j", "reverse/part blk 2",
                              "insert at blk j take blk", "y: take blk blk: at blk 1"])
        if kind == "foreach k blk" and "insert blk" in step:
            # Inserts at every inner pass would grow the block faster than the outer loop walks it.
            kind = "foreach k copy blk"
        if inner in ("until", "forever", "while [j < 3]"):
            # The count that ends it.
            step = "j: j plus-op 1 " + step + (" j > 2" if inner == "until" else
                                                " if-native j > 2 [break]" if inner == "forever" else "")
        if kind == "foreach k blk" and "insert" in step:
            kind = "foreach k copy blk"
        # The words after it, printed whether the loop raised or not.
        return ("show [i: 0 j: 0 %s [i: i + 1 j: 0 %s [%s] y: %s] reduce [i j get/any 'y get/any 'z blk]] "
                "show [reduce [i j get/any 'y]]") % (kind, inner, step, value)

    def change(self):
        k = self.r.random()
        name = self.r.choice(sorted(self.functions)) if self.functions else None
        if k < 0.15 and name:
            self.callable = name
            changed = "alias: body-of get '%s change alias [%s]" % (name, self.expression(["a"], 1))
            self.callable = None
            return changed
        if k < 0.25 and name:
            return "alias: body-of get '%s append alias [+ 1]" % name
        if k < 0.4 and name:
            return self.define(name, self.r.randint(0, 3))
        if k < 0.48:
            return self.r.choice(["set '+ :minus-op", "set '- :plus-op", "set 'either :if-native",
                                  "set 'if func [c b] [either c [1000] [-1000]]", "restore"])
        if k < 0.58:
            return "unset '%s" % self.r.choice(GLOBALS)
        if k < 0.68:
            return "%s: %s" % (self.r.choice(GLOBALS), self.number())
        if k < 0.78:
            return "recycle"
        if k < 0.85 and name:
            return "unset '%s" % name
        if k < 0.87:
            # Trees built and walked by functions that call themselves, with a collection between.
            # The depth is bounded above too: with `-` set to add, the recursion would run to the
            # stack's limit, which under GC stress (a collection at each allocation, each scanning
            # the whole stack) takes minutes.
            depth = self.r.choice(["0", "2", "4", "-1", "none", '"x"'])
            return ("tree: func [d] [either all [d > 0 d < 9] [reduce [tree d - 1 tree d - 1]] [reduce [none none]]] "
                    "count-tree: func [t] [either none? first t [1] [1 + (count-tree first t) + count-tree second t]] "
                    "show [count-tree tree %s] recycle show [count-tree tree %s] show [tree 2]" % (depth, depth))
        if k < 0.92:
            if self.r.random() < 0.5:
                return self.leaving_loop(self.r.choice(["loop 4", "repeat k 4", "foreach k [1 2 3 4]", "forever",
                                                        "until", "forall blk"]), self.r.choice(["i * 2", "y + 1"]))
            return self.nested_loop(self.r.choice(["loop 4", "repeat k 4", "foreach k [1 2 3 4]"]),
                                    self.r.choice(["i * 2", "y + 1", "j", self.expression(["i", "j"], 1)]))
        if k < 0.95:
            return self.r.choice(["blk: next blk", "blk: tail blk", "obj: make object! [y: 5 x: :nothing]",
                                  "mp: none", "append blk 9", "obj/x: 'w", "txt: [1 2]", "blk: obj",
                                  "obj: make map! [x 8]"] + DATA_VALUES)
        return self.loop_code()

    def text(self):
        lines = ["; program %d" % self.index, "restore"]
        for g in GLOBALS:
            lines.append("%s: %s" % (g, self.number()))
        lines += DATA_VALUES
        for name in ["f", "g", "h"]:
            lines.append(self.define(name))
        if self.r.random() < 0.3:
            # A function that makes a block, called again and again with values of every kind.
            lines.append("mk: func [a /local t] [t: a %s]" % self.reduced(["a", "t"], 1))
            for _ in range(3):
                lines.append("show [mk %s]" % self.r.choice([self.number(), self.number()] + ODD))
        # Rare: an overflow costs the sanitized program seconds.
        if self.r.random() < 0.02:
            lines += self.recursive()
        for _ in range(self.r.randint(3, 8)):
            if self.functions:
                call = self.call([], 1)
                for _ in range(self.r.randint(1, 4)):
                    lines.append("show [%s]" % call)
            if self.r.random() < 0.6:
                lines.append(self.change())
        lines.append("show [reduce [get/any 'x get/any 'y get/any 'z blk mp txt]]")
        # The fields a store through a path marked as set.
        lines.append("show [reflect obj 'changed]")
        lines.append("restore")
        # Each program's code in a block of its own, so that a syntax slip ends only itself.
        return "do-program: does [\n%s\n]\nshow [do-program]\n" % "\n".join(lines)


def run(tav, path, walked):
    environment = dict(os.environ)
    if walked:
        environment["TAV_DECODED"] = "0"
    else:
        environment.pop("TAV_DECODED", None)
    done = subprocess.run([tav, path], capture_output=True, env=environment, timeout=1200)
    return done.returncode, done.stdout + done.stderr


def batch(tav, folder, seed, first, count, by_id):
    r = random.Random("%d-%d" % (seed, first))
    text = PRELUDE + "".join(Program(r, first + k).text() for k in range(count))
    path = os.path.join(folder, "batch-%d.tav" % first)
    with open(path, "w") as out:
        out.write(text)
    decoded = run(tav, path, False)
    walked = run(tav, path, True)
    if by_id:
        decoded, walked = overflows_by_id(decoded), overflows_by_id(walked)
    if decoded == walked and decoded[0] == 0:
        os.remove(path)
        return None
    return path, decoded, walked


OVERFLOW = re.compile(rb"=> stack-overflow where .* near .*$", re.M)


def overflows_by_id(output):
    status, text = output
    return status, OVERFLOW.sub(b"=> stack-overflow", text)


def first_difference(a, b):
    lines_a, lines_b = a.splitlines(), b.splitlines()
    for k in range(max(len(lines_a), len(lines_b))):
        left = lines_a[k] if k < len(lines_a) else b"<end>"
        right = lines_b[k] if k < len(lines_b) else b"<end>"
        if left != right:
            return k + 1, left, right
    return None


def main():
    arguments = sys.argv[1:]
    by_id = "--overflow-by-id" in arguments
    if by_id:
        arguments.remove("--overflow-by-id")
    tav = arguments[0]
    count = int(arguments[1]) if len(arguments) > 1 else 2000
    seed = int(arguments[2]) if len(arguments) > 2 else int(time.time())
    print("seed %d, %d programs" % (seed, count))
    folder = tempfile.mkdtemp(prefix="decoded-differential-")
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        jobs = [pool.submit(batch, tav, folder, seed, first, min(BATCH, count - first), by_id)
                for first in range(0, count, BATCH)]
        for job in jobs:
            failed = job.result()
            if not failed:
                continue
            failures += 1
            path, decoded, walked = failed
            print("FAIL %s: status %d decoded, %d walked" % (path, decoded[0], walked[0]))
            difference = first_difference(decoded[1], walked[1])
            if difference:
                line, left, right = difference
                print("  line %d decoded: %s" % (line, left.decode("utf-8", "replace")[:300]))
                print("  line %d walked:  %s" % (line, right.decode("utf-8", "replace")[:300]))
            print("  rerun: %s %s  and  TAV_DECODED=0 %s %s" % (tav, path, tav, path))
    if failures:
        print("%d of %d batches differ (seed %d)" % (failures, len(jobs), seed))
        return 1
    os.rmdir(folder)
    print("all %d programs print the same decoded and walked" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
