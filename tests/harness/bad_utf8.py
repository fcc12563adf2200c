"""The byte strings that no reader of UTF-8 text takes: every decoder entry (files, standard
input, the line editor's keys, call output, the clipboard) runs this one table."""

# (name, bytes). In the middle of a line they stand between "a" and "b".
MIDDLE = [
    ("FF", b"\xff"),
    ("FE", b"\xfe"),
    ("lone continuation 80", b"\x80"),
    ("overlong C0 AF", b"\xc0\xaf"),
    ("overlong E0 80 AF", b"\xe0\x80\xaf"),
    ("overlong F0 80 80 AF", b"\xf0\x80\x80\xaf"),
    ("surrogate ED A0 80", b"\xed\xa0\x80"),
    ("surrogate ED B3 80", b"\xed\xb3\x80"),
    ("above U+10FFFF F4 90 80 80", b"\xf4\x90\x80\x80"),
    ("five bytes F8 88 80 80 80", b"\xf8\x88\x80\x80\x80"),
    ("C3 28", b"\xc3\x28"),
    ("cut by the next character E2 82", b"\xe2\x82"),
]

# Sequences cut by the end of the text (or of the line).
CUT = [
    ("cut C3", b"\xc3"),
    ("cut F0 9F 98", b"\xf0\x9f\x98"),
]

# Text every entry must take whole: characters of two, three and four bytes.
VALID = "é€😀"
