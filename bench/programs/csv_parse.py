# CSV parse: 20,000 lines with quoted fields (commas, doubled quotes) read 10 times.
import csv
import io


def make_csv(count):
    lines = ["id,name,amount,city"]
    for i in range(count):
        name = "name " + str(i)
        if i % 4 == 0:
            name = '"' + name + ', the ""' + str(i % 9) + '"""'
        lines.append(str(i) + "," + name + "," + str(i * 7 % 1000) + ",city" + str(i % 50))
    return "\n".join(lines) + "\n"


text = make_csv(20000)
total = 0
names = 0
rows = 0
for _ in range(10):
    table = list(csv.reader(io.StringIO(text)))
    rows = rows + len(table)
    for row in table[1:]:
        total = (total + int(row[2])) % 1000003
        names = names + len(row[1])
print(rows, total, names)
