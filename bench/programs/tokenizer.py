# Tokenizer: a generated source of 12,000 lines cut into names, numbers, strings and
# operators, with a regular expression.
import re

TOKEN = re.compile(r'(?P<space>[ \t\n]+)|(?P<name>[A-Za-z_][A-Za-z0-9_]*)|(?P<number>[0-9]+(?:\.[0-9]+)?)'
                   r'|(?P<string>"[^"]*")|(?P<op>==|<=|>=|[-+*/=<>(),;{}])')


def make_source(lines):
    parts = []
    for i in range(lines):
        parts.append("let value_" + str(i % 97) + " = " + str(i) + " + compute(" + str(i % 13) + ".5, \"text "
                     + str(i % 7) + "\") * count_" + str(i % 5) + ";\n")
        if i % 3 == 0:
            parts.append("if (value_" + str(i % 97) + " <= 10) { total = total + 1; }\n")
    return "".join(parts)


def tokenize(source):
    counts = {"name": 0, "number": 0, "string": 0, "op": 0}
    size = 0
    for match in TOKEN.finditer(source):
        kind = match.lastgroup
        if kind != "space":
            counts[kind] = counts[kind] + 1
            size = size + len(match.group())
    return counts, size


source = make_source(12000)
for _ in range(4):
    counts, size = tokenize(source)
print(counts["name"], counts["number"], counts["string"], counts["op"], size)
