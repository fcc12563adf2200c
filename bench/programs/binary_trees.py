# Binary trees: trees of [left, right] pairs made and walked, depths 4 to 14 and a stretch tree.


def make_tree(depth):
    if depth > 0:
        return [make_tree(depth - 1), make_tree(depth - 1)]
    return [None, None]


def check(tree):
    left = tree[0]
    if left is None:
        return 1
    return 1 + check(left) + check(tree[1])


max_depth = 14
print("stretch", max_depth + 1, check(make_tree(max_depth + 1)))
long_lived = make_tree(max_depth)
for depth in range(4, max_depth + 1, 2):
    iterations = 2 ** (max_depth - depth + 4)
    total = 0
    for _ in range(iterations):
        total = total + check(make_tree(depth))
    print(depth, iterations, total)
print("long lived", max_depth, check(long_lived))
