#!/usr/bin/env bash
# Child processes through the Release tav beside Python 3's subprocess.run in the same run:
# `call/wait "true"` per second over 500 calls, and the throughput of 100 MB sent through
# `cat` and captured back (call/input/output into a binary!), in MB/s.
set -euo pipefail

. "$(dirname "$0")/release_env.sh"
cd "$dir"

calls=500
size_mb=100
cat > spawn.tav <<SCRIPT
Tav []
do %best-of.tav
print to integer! $calls / best-of/times [loop $calls [call/wait "true"]] 1
SCRIPT
cat > pipe.tav <<SCRIPT
Tav []
do %best-of.tav
data: head insert/dup copy #{} #{61} $size_mb * 1048576
out: make binary! 0
t: best-of/times [call/input/output "cat" data out] 1
if (length? out) <> length? data [print "short" quit]
print to integer! $size_mb / t
SCRIPT
python3 - "$calls" "$size_mb" > python.txt <<'PY'
import subprocess, sys
from best_of import best_of
calls, size_mb = int(sys.argv[1]), int(sys.argv[2])
_, t = best_of(lambda: [subprocess.run(["true"]) for _ in range(calls)], 1)
print(int(calls / t))
data = b"a" * (size_mb << 20)
out, t = best_of(lambda: subprocess.run(["cat"], input=data, capture_output=True).stdout, 1)
assert len(out) == len(data)
print(int(size_mb / t))
PY
printf '%-34s %10s %10s\n' "" "tav" "python3"
printf '%-34s %10s %10s\n' "call/wait \"true\" per second" "$("$tav" spawn.tav)" "$(sed -n 1p python.txt)"
printf '%-34s %10s %10s\n' "100 MB through cat, MB/s" "$("$tav" pipe.tav)" "$(sed -n 2p python.txt)"
