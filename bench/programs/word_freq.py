# Word frequency: a text of 600,000 words made from syllables, split at spaces, counted in a
# dictionary, the words sorted.

SYLLABLES = ["ka", "lo", "mi", "re", "tu", "sa", "ne", "po", "vi", "da", "ho", "ju", "be", "fy", "go", "wu"]


def vocabulary():
    words = []
    for first in SYLLABLES:
        for second in SYLLABLES:
            for third in SYLLABLES:
                words.append(first + second + third)
    return words


def make_text(words, count):
    parts = []
    seed = 42
    for _ in range(count):
        seed = (seed * 75 + 74) % 65537
        parts.append(words[seed % len(words)])
    return " ".join(parts)


def count_words(text):
    counts = {}
    for word in text.split(" "):
        counts[word] = counts.get(word, 0) + 1
    return counts


counts = count_words(make_text(vocabulary(), 600000))
keys = sorted(counts)
total = 0
for i, word in enumerate(keys):
    total = (total + (i + 1) * counts[word]) % 1000003
print(len(keys), keys[0], keys[-1], total)
