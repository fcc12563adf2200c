# Expression evaluator: 3,000 generated arithmetic expressions (+ - * and parentheses, modulo
# 32749) evaluated by recursive descent over their characters.

MODULUS = 32749


class Generator:
    def __init__(self):
        self.seed = 11

    def next(self, n):
        self.seed = (self.seed * 75 + 74) % 65537
        return self.seed % n

    def expression(self, depth):
        if depth == 0 or self.next(4) == 0:
            return str(self.next(1000))
        op = "+-*"[self.next(3)]
        left = self.expression(depth - 1)
        right = self.expression(depth - 1)
        if self.next(2) == 0:
            return "(" + left + op + right + ")"
        return left + op + right


class Evaluator:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def peek(self):
        if self.pos < len(self.text):
            return self.text[self.pos]
        return ""

    def number(self):
        value = 0
        while self.peek().isdigit():
            value = value * 10 + ord(self.text[self.pos]) - 48
            self.pos = self.pos + 1
        return value

    def factor(self):
        if self.peek() == "(":
            self.pos = self.pos + 1
            value = self.expression()
            self.pos = self.pos + 1
            return value
        return self.number()

    def term(self):
        value = self.factor()
        while self.peek() == "*":
            self.pos = self.pos + 1
            value = value * self.factor() % MODULUS
        return value

    def expression(self):
        value = self.term()
        while True:
            c = self.peek()
            if c == "+":
                self.pos = self.pos + 1
                value = (value + self.term()) % MODULUS
            elif c == "-":
                self.pos = self.pos + 1
                value = (value - self.term()) % MODULUS
            else:
                return value


generator = Generator()
expressions = [generator.expression(8) for _ in range(3000)]
total = 0
size = 0
for _ in range(3):
    for text in expressions:
        total = (total + Evaluator(text).expression()) % 1000003
        size = size + len(text)
print(size, total)
