-- Sorting records: 60,000 records {id, name, score} sorted by score then name, by name, by id.
local function make_records(count)
  local records = {}
  local seed = 7
  for i = 0, count - 1 do
    seed = (seed * 75 + 74) % 65537
    records[#records + 1] = {i, "n" .. seed % 5000, seed % 1000}
  end
  return records
end

local function fingerprint(records)
  local total = 0
  for _, record in ipairs(records) do total = (total * 31 + record[1]) % 1000003 end
  return total
end

local function sorted(records, before)
  local copy = table.move(records, 1, #records, 1, {})
  table.sort(copy, before)
  return copy
end

local records = make_records(60000)
local by_score = sorted(records, function(a, b)
  if a[3] ~= b[3] then return a[3] > b[3] end
  if a[2] ~= b[2] then return a[2] < b[2] end
  return a[1] < b[1]
end)
local by_name = sorted(records, function(a, b)
  if a[2] == b[2] then return a[1] < b[1] end
  return a[2] < b[2]
end)
local by_id = sorted(by_name, function(a, b) return a[1] < b[1] end)
print(fingerprint(by_score) .. " " .. fingerprint(by_name) .. " " .. fingerprint(by_id))
