#!/usr/bin/env bash
# A start from the snapshot the build appended to the program leaves the state a start from source
# leaves: the same global words, system object, help and source. So does a copy of the program
# started elsewhere, with other arguments, folder and home, and a program whose snapshot belongs to
# another build, which must start from source. Usage: start-snapshot-test.sh <tav>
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

state_of() {
  local program=$1
  shift
  "$program" "$here/start-state.tav" "$@" 2>&1
}

# Whether the program's pages at the snapshot's place come from a program file.
snapshot_mapped() {
  printf 'Tav []\nprint either find read %%/proc/self/maps "300000000000-" ["mapped"] ["not mapped"]\n' >"$work/maps.tav"
  "$1" "$work/maps.tav"
}

[ "$(snapshot_mapped "$tav")" = "mapped" ] || fail "the built program does not start from its snapshot"
[ "$(TAV_START_FROM_SOURCE=1 snapshot_mapped "$tav")" = "not mapped" ] || fail "TAV_START_FROM_SOURCE=1 still maps the snapshot"

state_of "$tav" one "two words" >"$work/snapshot.out"
TAV_START_FROM_SOURCE=1 state_of "$tav" one "two words" >"$work/source.out"
cmp -s "$work/snapshot.out" "$work/source.out" || {
  fail "a start from the snapshot differs from a start from source"
  diff "$work/source.out" "$work/snapshot.out" | head -20
}
grep -q '^load-json ' "$work/snapshot.out" || fail "the state printed holds no library function"

# A copy elsewhere, started from another folder with another home and arguments.
mkdir -p "$work/elsewhere/bin" "$work/elsewhere/home" "$work/elsewhere/run"
cp "$tav" "$work/elsewhere/bin/copied-tav"
(
  cd "$work/elsewhere/run"
  HOME=$work/elsewhere/home state_of "$work/elsewhere/bin/copied-tav" --three >"$work/copy-snapshot.out"
  HOME=$work/elsewhere/home TAV_START_FROM_SOURCE=1 state_of "$work/elsewhere/bin/copied-tav" --three >"$work/copy-source.out"
)
cmp -s "$work/copy-snapshot.out" "$work/copy-source.out" || {
  fail "a moved program's start from the snapshot differs from its start from source"
  diff "$work/copy-source.out" "$work/copy-snapshot.out" | head -20
}
grep -q "copied-tav" "$work/copy-snapshot.out" || fail "the moved program's state does not name its own path"
grep -q "elsewhere/home/.tav/" "$work/copy-snapshot.out" || fail "the moved program's state does not name its home"

# A snapshot of another build: its build id no longer matches, so the program starts from source.
cp "$tav" "$work/other-build"
python3 - "$work/other-build" <<'PY'
import struct, sys
path = sys.argv[1]
with open(path, "r+b") as f:
    f.seek(-16, 2)
    magic, header = struct.unpack("<8sQ", f.read(16))
    assert magic == b"TAVSNAP1", magic
    f.seek(header + 8)
    first = f.read(1)
    f.seek(header + 8)
    f.write(bytes([first[0] ^ 0xFF]))
PY
[ "$(snapshot_mapped "$work/other-build")" = "not mapped" ] || fail "a snapshot of another build is mapped"
state_of "$work/other-build" one "two words" | sed "s#$work/other-build#PROGRAM#g" >"$work/other.out"
sed "s#$tav#PROGRAM#g" "$work/source.out" >"$work/source-renamed.out"
cmp -s "$work/other.out" "$work/source-renamed.out" || {
  fail "a program with another build's snapshot does not start as from source"
  diff "$work/source-renamed.out" "$work/other.out" | head -20
}

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "start snapshot: 1 passed, 0 failed"
