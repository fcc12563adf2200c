# Sorting records: 60,000 records [id, name, score] sorted by score then name, by name, by id.


def make_records(count):
    records = []
    seed = 7
    for i in range(count):
        seed = (seed * 75 + 74) % 65537
        name = "n" + str(seed % 5000)
        records.append([i, name, seed % 1000])
    return records


def fingerprint(records):
    total = 0
    for record in records:
        total = (total * 31 + record[0]) % 1000003
    return total


records = make_records(60000)
by_score = sorted(records, key=lambda r: (-r[2], r[1], r[0]))
by_name = sorted(records, key=lambda r: (r[1], r[0]))
by_id = sorted(by_name, key=lambda r: r[0])
print(fingerprint(by_score), fingerprint(by_name), fingerprint(by_id))
