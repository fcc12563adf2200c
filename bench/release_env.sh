# Sourced by the benchmark scripts: $root, the Release $tav (or $TAV), built when missing, a
# temporary folder $dir that is removed on exit (a script that sets its own EXIT trap removes it
# there), need_tools, which installs the peers and tools a script runs when they are missing, and
# the timing helpers below.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tav=${TAV:-$root/build/release/tav}
[ -x "$tav" ] || make -C "$root" build >/dev/null
tav=$(realpath "$tav")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

need_tools() {
  local tool sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update >/dev/null 2>&1
    $sudo apt-get install -y --no-install-recommends "$tool" >/dev/null 2>&1
  done
}

# instructions_of COMMAND...: the machine instructions one run of the command takes (callgrind).
instructions_of() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 |
    awk '/refs:/ { gsub(",", "", $NF); print $NF }'
}

# instructions_in PATTERN COMMAND...: the instructions spent inside the function the pattern names,
# in one run of the command.
instructions_in() {
  local pattern=$1
  shift
  instructions_of --toggle-collect="$pattern" "$@"
}

# best_wall_ns COMMAND...: the best of three wall times of the command, in nanoseconds, its
# output dropped.
best_wall_ns() {
  local best="" start end t
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    t=$(( end - start ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

# median_walls_ms RUNS COMMAND...: the median wall time in milliseconds of each command (a string
# split as the shell splits words), over RUNS rounds that run the commands in turn, so that a
# change of the machine's load falls on all of them alike; the figures one line, in order.
median_walls_ms() {
  python3 - "$@" <<'PY'
import shlex, statistics, subprocess, sys, time
runs = int(sys.argv[1])
commands = [shlex.split(c) for c in sys.argv[2:]]
times = [[] for _ in commands]
for _ in range(runs):
    for i, command in enumerate(commands):
        start = time.perf_counter()
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
        times[i].append((time.perf_counter() - start) * 1000)
print(" ".join("%.2f" % statistics.median(t) for t in times))
PY
}

# cpu_seconds_of OUT COMMAND...: the processor seconds (user + system) of one run of the command,
# its standard output left in the file OUT; "-" when it fails.
cpu_seconds_of() {
  local out=$1 times TIMEFORMAT='%3U %3S'
  shift
  if ! times=$({ time "$@" >"$out" 2>/dev/null; } 2>&1); then
    echo "-"
    return
  fi
  awk -v t="$times" 'BEGIN { split(t, f, " "); printf "%.3f", f[1] + f[2] }'
}

# minor_faults_of COMMAND...: the median of the minor page faults of nine runs of the command.
minor_faults_of() {
  for _ in 1 2 3 4 5 6 7 8 9; do
    /usr/bin/time -f %R "$@" 2>&1 >/dev/null | tail -1
  done | sort -n | sed -n 5p
}

# peak_and_seconds OUT COMMAND...: "peak-KB seconds" of one run of the command (its resident
# peak and wall time), its output left in the file OUT; fails as the command fails.
peak_and_seconds() {
  local out=$1
  shift
  /usr/bin/time -f '%M %e' -o "$dir/peak-and-seconds" "$@" >"$out" 2>&1 || return
  cat "$dir/peak-and-seconds"
}

# Timings taken inside a process, so that start-up and the making of the data are left out. A Tav
# script in $dir that does %best-of.tav has `best-of code`, the best of three `dt` timings of the
# block in seconds, each after a collection (`best-of/times code n`: of n; `best-of/setup code
# prepare`: the prepare block run before each timing, outside it); a Python script there that
# imports best_of has `best_of(f)`, f's result and the best of three time.perf_counter timings
# of it (`best_of(f, n)`: of n).
cat > "$dir/best-of.tav" <<'TAV'
Tav []
best-of: func [code [block!] /times rounds [integer!] /setup prepare [block!] /local best t] [
    best: none
    loop any [rounds 3] [
        if prepare [do prepare]
        recycle
        t: to float! dt code
        best: either best [min best t] [t]
    ]
    best
]
TAV
cat > "$dir/best_of.py" <<'PY'
import time
def best_of(f, rounds=3):
    best = None
    for _ in range(rounds):
        start = time.perf_counter()
        r = f()
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return r, best
PY
