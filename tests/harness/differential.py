"""What the seeded generators that compare a fast path with the way it replaces share: the cases,
written after a prelude into one script, run by tav with the path's switches on and then off, and
the lines of the two runs compared."""
import os
import subprocess
import sys
import tempfile


def tav_text(text):
    """A Tav string literal holding TEXT."""
    out = []
    for ch in text:
        if ch == '"':
            out.append('^"')
        elif ch == "^":
            out.append("^^")
        elif ch == "\n":
            out.append("^/")
        elif ord(ch) < 32:
            out.append("^(%02X)" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def run(tav, script, switches, value, timeout):
    env = dict(os.environ, **{name: value for name in switches})
    done = subprocess.run([tav, script], capture_output=True, text=True, timeout=timeout, env=env)
    return done.returncode, done.stdout.splitlines(), done.stderr


def run_both(tav, prelude, cases, switches, names, lines_per_case=1, timeout=600):
    """The output lines of the cases with SWITCHES at 1 and at 0, or None (after saying why) when
    either run failed or printed other than LINES_PER_CASE lines a case. NAMES name the runs."""
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "cases.tav")
        with open(script, "w", encoding="utf-8") as out:
            out.write(prelude + "\n".join(cases) + "\n")
        runs = [run(tav, script, switches, value, timeout) for value in ("1", "0")]
    expected = lines_per_case * len(cases)
    for name, (code, lines, errors) in zip(names, runs):
        if code != 0 or len(lines) != expected:
            print(f"{name}: tav exited {code} with {len(lines)} lines of {expected}")
            print(errors[-2000:])
            return None
    return runs[0][1], runs[1][1]


def differences(names, on, off):
    """The pairs of lines that differ, the first twenty of them shown."""
    differ = [(a, b) for a, b in zip(on, off) if a != b]
    width = max(len(name) for name in names) + 1
    for a, b in differ[:20]:
        print(f"{names[0] + ':':<{width}}", a)
        print(f"{names[1] + ':':<{width}}", b)
    return differ


def compare(tav, prelude, cases, switches, names, **options):
    """The lines of the run with SWITCHES at 1 and the pairs that differ at 0 (run_both, then
    differences), or None when either run failed."""
    runs = run_both(tav, prelude, cases, switches, names, **options)
    if runs is None:
        return None
    return runs[0], differences(names, *runs)


def count_argument(default):
    return int(sys.argv[2]) if len(sys.argv) > 2 else default


def switch_main(prelude, draw, default_count, switch, names, noun="cases"):
    """The whole run of a generator that counts only the cases that differ: DRAW makes each case,
    the command line gives the program and how many; the exit status is 1 when any differ."""
    count = count_argument(default_count)
    cases = [draw() for _ in range(count)]
    compared = compare(sys.argv[1], prelude, cases, [switch], names)
    if compared is None:
        return 1
    _, differ = compared
    print(f"{len(cases)} {noun}, {len(differ)} differ")
    return 1 if differ else 0
