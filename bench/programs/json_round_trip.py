# JSON round trip: 2,000 records written as JSON, read back and written again, 20 times.
import json


def make_records(count):
    records = []
    for i in range(count):
        records.append({
            "id": i,
            "name": "user-" + str(i),
            "email": "user" + str(i) + "@example.com",
            "active": i % 3 == 0,
            "score": i % 100 + 0.25,
            "parent": None if i % 5 == 0 else i // 5,
            "tags": ["t" + str(i % 7), "t" + str(i % 11), "quote \"" + str(i % 13) + "\""],
            "position": {"x": i % 640, "y": i % 480},
        })
    return records


records = make_records(2000)
total = 0
length = 0
for _ in range(20):
    text = json.dumps(records, separators=(",", ":"))
    length = length + len(text)
    loaded = json.loads(text)
    again = json.dumps(loaded, separators=(",", ":"))
    if again != text:
        print("round trip differs")
    for record in loaded:
        total = (total + record["id"] + record["position"]["x"] + len(record["tags"][2])) % 1000003
print(length, total)
