# Mandelbrot: points of a 400 x 400 grid over [-1.5, 0.5] x [-1, 1] iterated at most 50 times.


def mandelbrot(size, limit):
    inside = 0
    steps = 0
    for y in range(size):
        ci = 2.0 * y / size - 1.0
        for x in range(size):
            cr = 2.0 * x / size - 1.5
            zr = 0.0
            zi = 0.0
            i = 0
            while i < limit and zr * zr + zi * zi <= 4.0:
                t = zr * zr - zi * zi + cr
                zi = 2.0 * zr * zi + ci
                zr = t
                i = i + 1
            steps = steps + i
            if i == limit:
                inside = inside + 1
    return inside, steps


inside, steps = mandelbrot(400, 50)
print(inside, steps)
