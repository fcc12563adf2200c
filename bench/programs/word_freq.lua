-- Word frequency: a text of 600,000 words made from syllables, split at spaces, counted in a
-- table, the words sorted.
local SYLLABLES = {"ka", "lo", "mi", "re", "tu", "sa", "ne", "po", "vi", "da", "ho", "ju", "be", "fy", "go", "wu"}

local function vocabulary()
  local words = {}
  for _, first in ipairs(SYLLABLES) do
    for _, second in ipairs(SYLLABLES) do
      for _, third in ipairs(SYLLABLES) do words[#words + 1] = first .. second .. third end
    end
  end
  return words
end

local function make_text(words, count)
  local parts = {}
  local seed = 42
  for i = 1, count do
    seed = (seed * 75 + 74) % 65537
    parts[i] = words[seed % #words + 1]
  end
  return table.concat(parts, " ")
end

local function count_words(text)
  local counts = {}
  for word in string.gmatch(text, "[^ ]+") do
    counts[word] = (counts[word] or 0) + 1
  end
  return counts
end

local counts = count_words(make_text(vocabulary(), 600000))
local keys = {}
for word in pairs(counts) do keys[#keys + 1] = word end
table.sort(keys)
local total = 0
for i, word in ipairs(keys) do total = (total + i * counts[word]) % 1000003 end
print(#keys .. " " .. keys[1] .. " " .. keys[#keys] .. " " .. total)
