-- String building: 300,000 lines joined from text and numbers, appended to one buffer.
local out = {}
local length = 0
for i = 1, 300000 do
  local line = "item " .. i .. ": " .. i * 7 % 1000 .. " units, code " .. i % 13 .. "\n"
  out[#out + 1] = line
  length = length + #line
  if i % 1000 == 0 then
    out[#out + 1] = table.concat({tostring(i), "done", tostring(i // 1000)}, " ") .. "\n"
  end
end
local text = table.concat(out)
print(#text .. " " .. length .. " " .. text:sub(-30, -2))
