#!/usr/bin/env python3
"""A wait longer than the platform sleeps at once does not return: a script that waits so still
runs a while later, and Ctrl-C (SIGINT) ends it with status 130 before it prints what follows.
The console, taking piped input, stops such a wait on Ctrl-C too and quits with status 0."""
import os
import signal
import subprocess
import sys
import tempfile
import time

FAILURES = []
# How long a wait must have gone on before it is interrupted.
STILL_WAITING_AFTER = 1.5


def check(name, ok, detail):
    if not ok:
        FAILURES.append(f"{name}: {detail}")


def wait_for_line(process, wanted, timeout):
    """Reads the process's output until a line is `wanted`; answers what it read."""
    deadline = time.monotonic() + timeout
    text = b""
    os.set_blocking(process.stdout.fileno(), False)
    while time.monotonic() < deadline and ("\n" + wanted + "\n").encode() not in b"\n" + text:
        chunk = process.stdout.read(4096)
        if chunk:
            text += chunk
        elif process.poll() is not None:
            break
        else:
            time.sleep(0.01)
    return text.decode("utf-8", "replace")


def interrupted_run(name, command, stdin_text, wanted_status):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        if stdin_text is not None:
            process.stdin.write(stdin_text.encode("utf-8"))
            process.stdin.flush()
        seen = wait_for_line(process, "before", 300)
        check(name, "before\n" in seen, f"no line 'before' in {seen!r}")
        time.sleep(STILL_WAITING_AFTER)
        check(name, process.poll() is None, f"ended with status {process.returncode} instead of waiting")
        process.send_signal(signal.SIGINT)
        status = process.wait(timeout=60)
        os.set_blocking(process.stdout.fileno(), True)
        rest = process.stdout.read().decode("utf-8", "replace")
        check(name, status == wanted_status, f"status {status}, expected {wanted_status}")
        check(name, "after" not in rest, f"went on after the wait: {rest!r}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    tav = sys.argv[1]
    waits = ["1e300", "1.#INF", "2147484", "1e10", "to-time 1e12"]
    with tempfile.TemporaryDirectory() as folder:
        for value in waits:
            script = os.path.join(folder, "wait.tav")
            with open(script, "w", encoding="utf-8") as f:
                f.write(f'Tav []\nprint "before"\nwait {value}\nprint "after"\n')
            interrupted_run(f"script: wait {value}", [tav, script], None, 130)
        for value in ["1e300", "1.#INF"]:
            interrupted_run(f"console: wait {value}", [tav], f'print "before" wait {value} print "after"\n', 0)
    for failure in FAILURES:
        print(failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
