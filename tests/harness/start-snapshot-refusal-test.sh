#!/usr/bin/env bash
# The snapshot writer refuses a start-up that leaves, in a data word of the program, a pointer a
# later start cannot follow: into the C heap, the environment on the machine stack, or the C
# library's own data (a stream, the locale). A test build's TAV_SNAPSHOT_PLANT stores one in a
# global before the snapshot is written; the refusal names the word and writes no file. Without
# it the same writer makes a program that runs. Under the sanitizers the writer passes over the
# C heap, whose range numbers in cells fall into, so that case is left out there. The writer runs
# without address randomisation, as the build runs it.
# Usage: start-snapshot-refusal-test.sh <tav built with test modes>
set -euo pipefail
tav=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# kind, and the mapping the refusal must name
cases=(
  "environment|\[stack\]"
  "stream|.*libc[.-].*"
  "locale|.*libc[.-].*"
)
# (malloc on a thread other than the first takes from an arena of anonymous memory). The
# libraries are read whole first: grep -q leaving early would fail ldd's writes, and the pipe.
[[ $(ldd "$tav") == *libasan* ]] || cases+=("heap|(\[heap\]|anonymous memory)")
for row in "${cases[@]}"; do
  kind=${row%%|*}
  place=${row#*|}
  if TAV_SNAPSHOT_PLANT=$kind TAV_WRITE_SNAPSHOT=$work/$kind setarch -R "$tav" 2>"$work/$kind.err"; then
    fail "$kind: the snapshot was written"
    continue
  fi
  grep -Eq "^tav: no start snapshot: the program's data word at 0x[0-9a-f]+ \(.*planted_pointer\) points outside the zone and the program: 0x[0-9a-f]+ lies in $place\$" "$work/$kind.err" ||
    fail "$kind: the refusal does not name the word and where it points: $(cat "$work/$kind.err")"
  [ ! -e "$work/$kind" ] || fail "$kind: a refused snapshot left a file"
done

# A pointer into the C library kept in a block of the zone: the first start-up saves it, the second
# finds it moved with the library and refuses it, naming the word.
TAV_SNAPSHOT_PLANT=zone TAV_WRITE_SNAPSHOT=$work/zone-first setarch -R "$tav" 2>"$work/zone.err" ||
  fail "zone: the first start-up was refused: $(cat "$work/zone.err")"
if TAV_SNAPSHOT_PLANT=zone TAV_WRITE_SNAPSHOT=$work/zone TAV_SNAPSHOT_FIRST=$work/zone-first "$tav" 2>"$work/zone.err"; then
  fail "zone: the snapshot was written"
fi
grep -Eq "^tav: no start snapshot: the zone's word at offset 0x[0-9a-f]+ differs between two start-ups and points neither into the zone nor into the program: 0x[0-9a-f]+, then 0x[0-9a-f]+\$" "$work/zone.err" ||
  fail "zone: the refusal does not name the word: $(cat "$work/zone.err")"
[ ! -e "$work/zone" ] || fail "zone: a refused snapshot left a file"

cp "$tav" "$work/written"
"$here/../../tools/write-start-snapshot.sh" "$work/written" 2>"$work/written.err" || fail "an unchanged start-up was refused: $(cat "$work/written.err")"
printf 'Tav []\nprint 1 + 2\n' >"$work/sum.tav"
[ -x "$work/written" ] && [ "$(TAV_START_REPORT=1 "$work/written" "$work/sum.tav" 2>&1)" = "$(printf 'tav: started from the start snapshot\n3')" ] ||
  fail "an unchanged start-up wrote no program that runs from its snapshot"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "start snapshot refusals: $((${#cases[@]} + 2)) passed, 0 failed"
