-- Tokenizer: a generated source of 12,000 lines cut into names, numbers, strings and
-- operators, with string patterns.
local function make_source(lines)
  local parts = {}
  for i = 0, lines - 1 do
    parts[#parts + 1] = "let value_" .. i % 97 .. " = " .. i .. " + compute(" .. i % 13 .. ".5, \"text "
      .. i % 7 .. "\") * count_" .. i % 5 .. ";\n"
    if i % 3 == 0 then
      parts[#parts + 1] = "if (value_" .. i % 97 .. " <= 10) { total = total + 1; }\n"
    end
  end
  return table.concat(parts)
end

local function tokenize(source)
  local names, numbers, strings, operators, size = 0, 0, 0, 0, 0
  local pos, find = 1, string.find
  local length = #source
  while pos <= length do
    local s, e = find(source, "^[ \t\n]+", pos)
    if s then
      pos = e + 1
    else
      s, e = find(source, "^[%a_][%w_]*", pos)
      if s then
        names = names + 1
      else
        s, e = find(source, "^%d+%.%d+", pos)
        if not s then s, e = find(source, "^%d+", pos) end
        if s then
          numbers = numbers + 1
        else
          s, e = find(source, '^"[^"]*"', pos)
          if s then
            strings = strings + 1
          else
            s, e = find(source, "^[=<>]=", pos)
            if not s then s, e = find(source, "^[-+*/=<>(),;{}]", pos) end
            if not s then break end
            operators = operators + 1
          end
        end
      end
      size = size + e - s + 1
      pos = e + 1
    end
  end
  return names, numbers, strings, operators, size
end

local source = make_source(12000)
local names, numbers, strings, operators, size
for _ = 1, 4 do names, numbers, strings, operators, size = tokenize(source) end
print(names .. " " .. numbers .. " " .. strings .. " " .. operators .. " " .. size)
