-- Expression evaluator: 3,000 generated arithmetic expressions (+ - * and parentheses, modulo
-- 32749) evaluated by recursive descent over their characters.
local MODULUS = 32749
local seed = 11

local function next_random(n)
  seed = (seed * 75 + 74) % 65537
  return seed % n
end

local function generate(depth)
  if depth == 0 or next_random(4) == 0 then return tostring(next_random(1000)) end
  local r = next_random(3) + 1
  local op = string.sub("+-*", r, r)
  local left = generate(depth - 1)
  local right = generate(depth - 1)
  if next_random(2) == 0 then return "(" .. left .. op .. right .. ")" end
  return left .. op .. right
end

local text, pos = "", 1
local expression

local function peek()
  return string.sub(text, pos, pos)
end

local function number()
  local value = 0
  while true do
    local c = string.byte(text, pos)
    if not c or c < 48 or c > 57 then return value end
    value = value * 10 + c - 48
    pos = pos + 1
  end
end

local function factor()
  if peek() == "(" then
    pos = pos + 1
    local value = expression()
    pos = pos + 1
    return value
  end
  return number()
end

local function term()
  local value = factor()
  while peek() == "*" do
    pos = pos + 1
    value = value * factor() % MODULUS
  end
  return value
end

expression = function()
  local value = term()
  while true do
    local c = peek()
    if c == "+" then
      pos = pos + 1
      value = (value + term()) % MODULUS
    elseif c == "-" then
      pos = pos + 1
      value = (value - term()) % MODULUS
    else
      return value
    end
  end
end

local expressions = {}
for i = 1, 3000 do expressions[i] = generate(8) end
local total, size = 0, 0
for _ = 1, 3 do
  for _, e in ipairs(expressions) do
    text, pos = e, 1
    total = (total + expression()) % 1000003
    size = size + #e
  end
end
print(size .. " " .. total)
