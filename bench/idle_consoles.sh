#!/usr/bin/env bash
# The memory that idle consoles take together: starts COUNT (50) Release tav consoles, each in a
# pseudo-terminal of its own, waits for each one's prompt, then sums their proportional set sizes
# (PSS, /proc/<pid>/smaps_rollup: a page shared by n processes counts 1/n to each) and prints the
# total and the share of one, beside their resident sizes. TAV=path measures another tav.
set -euo pipefail

source "$(dirname "$0")/release_env.sh"
mkdir "$dir/home"
export HOME=$dir/home
python3 - "$tav" "${COUNT:-50}" <<'PY'
import os, pty, select, subprocess, sys, time
tav, count = sys.argv[1], int(sys.argv[2])
consoles = []
for _ in range(count):
    controller, terminal = pty.openpty()
    process = subprocess.Popen([tav], stdin=terminal, stdout=terminal, stderr=terminal, close_fds=True,
                               env=dict(os.environ, TERM="xterm"))
    os.close(terminal)
    consoles.append((process, controller))

def wait_for_prompt(controller):
    seen, deadline = b"", time.time() + 30
    while b">> " not in seen and time.time() < deadline:
        ready, _, _ = select.select([controller], [], [], 0.5)
        if ready:
            seen += os.read(controller, 4096)
    if b">> " not in seen:
        sys.exit("a console showed no prompt")

for _, controller in consoles:
    wait_for_prompt(controller)
time.sleep(1)

def rollup(pid):
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[-1] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1])
    return fields

pss = rss = 0
for process, _ in consoles:
    fields = rollup(process.pid)
    pss += fields["Pss"]
    rss += fields["Rss"]
for process, controller in consoles:
    process.kill()
    process.wait()
    os.close(controller)
print(f"{count} idle consoles: PSS {pss / 1024:.1f} MB in all, {pss / count:.0f} kB each; RSS {rss / count:.0f} kB each")
PY
