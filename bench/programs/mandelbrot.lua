-- Mandelbrot: points of a 400 x 400 grid over [-1.5, 0.5] x [-1, 1] iterated at most 50 times.
local function mandelbrot(size, limit)
  local inside, steps = 0, 0
  for y = 0, size - 1 do
    local ci = 2.0 * y / size - 1.0
    for x = 0, size - 1 do
      local cr = 2.0 * x / size - 1.5
      local zr, zi = 0.0, 0.0
      local i = 0
      while i < limit and zr * zr + zi * zi <= 4.0 do
        local t = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = t
        i = i + 1
      end
      steps = steps + i
      if i == limit then inside = inside + 1 end
    end
  end
  return inside, steps
end

local inside, steps = mandelbrot(400, 50)
print(inside .. " " .. steps)
