# String building: 300,000 lines joined from text and numbers, appended to one string.

out = []
length = 0
for i in range(1, 300001):
    line = "item " + str(i) + ": " + str(i * 7 % 1000) + " units, code " + str(i % 13) + "\n"
    out.append(line)
    length = length + len(line)
    if i % 1000 == 0:
        out.append(" ".join([str(i), "done", str(i // 1000)]) + "\n")
text = "".join(out)
print(len(text), length, text[-30:-1])
