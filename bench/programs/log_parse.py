# Log lines: 200,000 lines made, then parsed with find, slices, int, a choice on the level and a
# dictionary.

levels = ["INFO", "WARN", "ERROR", "DEBUG"]
lines = []
for i in range(1, 200001):
    lines.append(levels[i % 4] + " " + str(i * 7 % 1000) + " user" + str(i % 13) + " took " + str(i % 97) + "ms")
counts = {}
total = slow = errors = 0
for line in lines:
    at_space = line.index(" ")
    level = line[:at_space]
    rest = line[at_space + 1:]
    code = int(rest[:rest.index(" ")])
    took = line.index("took ")
    ms = int(line[took + 5:line.index("ms", took)])
    if level == "ERROR":
        errors += 1
    elif level == "WARN":
        if ms > 50:
            slow += 1
    total += code + ms
    counts[level] = counts.get(level, 0) + 1
print(total, slow, errors, counts["INFO"])
