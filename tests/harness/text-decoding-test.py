#!/usr/bin/env python3
"""Bytes that are no UTF-8 (the table of bad_utf8.py) through every reader of text a script
meets: read and read/lines of a file, call/output into a string, input-stdin line by line, and
the line editor's keys on a pseudo-terminal. The text readers raise access/invalid-utf8, the
editor drops the bad key, and nothing that comes after the bad bytes is lost.

    text-decoding-test.py TAV
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

import bad_utf8

TAV = os.path.abspath(sys.argv[1])
SCALE = float(os.environ.get("TAV_TTY_TIME_SCALE", "1"))
TIMEOUT = 10.0 * SCALE
REFUSED = "error access invalid-utf8"
failures = []


def check(name, got, expected):
    if got != expected:
        failures.append(f"{name}:\n--- expected\n{expected}\n--- got\n{got}")


def tav_string(text):
    """The Tav mold of a string of printable characters and line feeds."""
    return '"' + text.replace("\n", "^/") + '"'


def rows():
    """(name, file contents, what read, read/lines and call/output give) of every case."""
    cases = [(name, b"a" + bad + b"b\nok\n", None) for name, bad in bad_utf8.MIDDLE]
    cases += [(name, b"ok\na" + bad, None) for name, bad in bad_utf8.CUT]
    cases.append(("valid", f"a{bad_utf8.VALID}b\nok\n".encode(), f"a{bad_utf8.VALID}b\nok\n"))
    return cases


FILES_SCRIPT = """Tav []
show: func [code /local r] [r: try code print either error? :r [form reduce ["error" r/type r/id]] [mold :r]]
foreach f sort read %rows/ [
    f: rejoin [%rows/ f]
    show [read f]
    show [read/lines f]
    out: copy "x"
    show [call/output rejoin ["cat " f] out]
    show [out]
    bin: copy #{}
    call/output rejoin ["cat " f] bin
    show [equal? bin read/binary f]
]
"""


def files_and_call_output(folder):
    os.mkdir(os.path.join(folder, "rows"))
    expected = []
    for number, (name, contents, text) in enumerate(rows()):
        with open(os.path.join(folder, "rows", f"row{number:02}.txt"), "wb") as f:
            f.write(contents)
        if text is None:
            expected += [REFUSED, REFUSED, REFUSED, '"x"', "true"]
        else:
            lines = "[" + " ".join(tav_string(line) for line in text.split("\n")[:-1]) + "]"
            expected += [tav_string(text), lines, "0", tav_string("x" + text), "true"]
    script = os.path.join(folder, "files.tav")
    with open(script, "w") as f:
        f.write(FILES_SCRIPT)
    run = subprocess.run([TAV, script], cwd=folder, capture_output=True, timeout=600)
    check("read, read/lines and call/output of each row (status)", run.returncode, 0)
    check("read, read/lines and call/output of each row", run.stdout.decode("utf-8", "replace").splitlines(),
          expected)


STDIN_SCRIPT = """Tav []
forever [
    r: try [input-stdin]
    print either error? :r [form reduce ["error" r/type r/id]] [mold r]
    if all [string? :r empty? r] [break]
]
"""


def standard_input(folder):
    stream, expected = b"", []
    for _, bad in bad_utf8.MIDDLE + bad_utf8.CUT:
        stream += b"a" + bad + b"b\nok\n"
        expected += [REFUSED, '"ok"']
    stream += f"a{bad_utf8.VALID}b\n".encode()
    expected.append(tav_string(f"a{bad_utf8.VALID}b"))
    for _, bad in bad_utf8.CUT:
        stream += b"a" + bad + b"\nok\n"
        expected += [REFUSED, '"ok"']
    stream += b"a" + bad_utf8.CUT[-1][1]  # cut by the end of the input
    expected += [REFUSED, '""']
    script = os.path.join(folder, "stdin.tav")
    with open(script, "w") as f:
        f.write(STDIN_SCRIPT)
    run = subprocess.run([TAV, script], input=stream, capture_output=True, timeout=600)
    check("input-stdin line by line (status)", run.returncode, 0)
    check("input-stdin line by line", run.stdout.decode("utf-8", "replace").splitlines(), expected)


class Terminal:
    """tav on a new pseudo-terminal."""

    def __init__(self, argv):
        self.output = b""
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["LC_ALL"] = "C.UTF-8"
            os.execv(argv[0], argv)
        self.pid, self.fd = pid, fd

    def expect(self, wanted, start):
        deadline = time.monotonic() + TIMEOUT
        while wanted not in self.output[start:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"waited for {wanted!r}; read {self.output[start:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise EOFError(f"the output ended before {wanted!r}; read {self.output[start:]!r}")
                self.output += chunk

    def type_line(self, data):
        """Types the bytes at the next prompt and answers what the edit loop printed for them."""
        self.expect(b">> ", len(self.output) - 3 if self.output.endswith(b">> ") else len(self.output))
        start = len(self.output)
        os.write(self.fd, data)
        self.expect(b">> ", start)
        printed = self.output[start:].split(b"\n")
        return next((line.strip().decode("utf-8", "replace") for line in printed if line.startswith(b"= ")), "")

    def finish(self):
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


EDIT_SCRIPT = 'Tav [] forever [s: ask ">> " print ["=" mold s] if s = "q" [break]]\n'


def keys(folder):
    script = os.path.join(folder, "edit.tav")
    with open(script, "w") as f:
        f.write(EDIT_SCRIPT)
    terminal = Terminal([TAV, script])
    try:
        for name, bad in bad_utf8.MIDDLE:
            # A byte that is no continuation starts the next key: "C3 28" keeps its "(".
            kept = "".join(chr(b) for b in bad if b < 0x80)
            check(f"keys: {name}", terminal.type_line(b"a" + bad + b"b\r"), "= " + tav_string(f"a{kept}b"))
        for name, bad in bad_utf8.CUT:
            check(f"keys: {name}", terminal.type_line(b"a" + bad + b"\r"), '= "a"')
        check("keys: valid", terminal.type_line(f"a{bad_utf8.VALID}b\r".encode()),
              "= " + tav_string(f"a{bad_utf8.VALID}b"))
        os.write(terminal.fd, b"q\r")
        check("keys: status", terminal.finish(), 0)
    except (TimeoutError, EOFError) as problem:
        failures.append(f"keys: {problem}")
        os.kill(terminal.pid, 9)
        terminal.finish()


def main():
    with tempfile.TemporaryDirectory() as folder:
        files_and_call_output(folder)
        standard_input(folder)
        keys(folder)
    for failure in failures:
        print(failure)
    print(f"text decoding: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
