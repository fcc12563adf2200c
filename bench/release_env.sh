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

# Timings taken inside a process, so that start-up and the making of the data are left out. A Tav
# script in $dir that does %best-of.tav has `best-of code`, the best of three `dt` timings of the
# block in seconds (`best-of/times code n`: of n); a Python script there that imports best_of has
# `best_of(f)`, f's result and the best of three time.perf_counter timings of it.
cat > "$dir/best-of.tav" <<'TAV'
Tav []
best-of: func [code [block!] /times rounds [integer!] /local best t] [
    best: none
    loop any [rounds 3] [
        t: to float! dt code
        best: either best [min best t] [t]
    ]
    best
]
TAV
cat > "$dir/best_of.py" <<'PY'
import time
def best_of(f):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        r = f()
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return r, best
PY
