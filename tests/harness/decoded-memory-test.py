#!/usr/bin/env python3
"""Forms of dead functions go with them: a script that makes 40,000 short-lived functions and
calls each twice (so that each is decoded) ends with a peak resident memory within 10% of the
same script's with every body walked (TAV_DECODED=0). TAV is a build without the sanitizers,
whose shadow memory and quarantine would hide the figures.

    decoded-memory-test.py TAV [FUNCTIONS]"""
import os
import subprocess
import sys
import tempfile

SCRIPT = """Tav []
total: 0
repeat i %d [
    f: func [n /plus k] compose [either plus [n + k + (i)] [either n > 1 [n * 2 + (i)] [n - (i)]]]
    g: func [m] [f m + 1]
    total: total + (g 1) + (g 2) + f/plus 1 2 + f/plus 3 4
]
print total
"""


def measure(tav, path, walked):
    # A fresh interpreter process per measure keeps one run's peak from hiding another's.
    code = ("import resource,subprocess,sys,os\n"
            "e=dict(os.environ)\n"
            "e.pop('TAV_GC_STRESS',None)\n"
            "e.pop('TAV_DECODED',None)\n"
            "%s\n"
            "d=subprocess.run([sys.argv[1],sys.argv[2]],capture_output=True,env=e)\n"
            "print(d.returncode,resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss,d.stdout.decode().strip())\n"
            % ("e['TAV_DECODED']='0'" if walked else ""))
    out = subprocess.run([sys.executable, "-c", code, tav, path], capture_output=True, text=True, timeout=600)
    status, kilobytes, printed = out.stdout.split(maxsplit=2)
    if status != "0":
        sys.exit("status %s %s" % (status, out.stderr))
    return int(kilobytes), printed


def main():
    tav = sys.argv[1]
    functions = int(sys.argv[2]) if len(sys.argv) > 2 else 40000
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "functions.tav")
    with open(path, "w") as out:
        out.write(SCRIPT % functions)
    decoded, printed_decoded = measure(tav, path, False)
    walked, printed_walked = measure(tav, path, True)
    os.remove(path)
    os.rmdir(folder)
    print("%d functions: peak resident %d KB decoded, %d KB walked (%.1f%%)" %
          (functions, decoded, walked, 100.0 * decoded / walked))
    if printed_decoded != printed_walked:
        print("the two runs print %r and %r" % (printed_decoded, printed_walked))
        return 1
    if decoded > walked * 1.10:
        print("decoded forms keep more than 10% over the walk's memory")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
