-- Binary trees: trees of {left, right} pairs made and walked, depths 4 to 14 and a stretch tree.
local function make_tree(depth)
  if depth > 0 then
    return {make_tree(depth - 1), make_tree(depth - 1)}
  end
  return {false, false}
end

local function check(tree)
  local left = tree[1]
  if not left then return 1 end
  return 1 + check(left) + check(tree[2])
end

local max_depth = 14
print("stretch " .. (max_depth + 1) .. " " .. check(make_tree(max_depth + 1)))
local long_lived = make_tree(max_depth)
for depth = 4, max_depth, 2 do
  local iterations = 1 << (max_depth - depth + 4)
  local total = 0
  for _ = 1, iterations do total = total + check(make_tree(depth)) end
  print(depth .. " " .. iterations .. " " .. total)
end
print("long lived " .. max_depth .. " " .. check(long_lived))
