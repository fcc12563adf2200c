#!/usr/bin/env bash
# Only the build writes a start snapshot. A program given a script runs it and writes nothing,
# whatever TAV_WRITE_SNAPSHOT names; the build's form (no arguments) never writes over a file that
# exists nor through a link. Usage: snapshot-writing-test.sh <tav>
set -euo pipefail
tav=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

printf 'Tav []\nprint "ran"\n' >"$work/script.tav"

# Each case: a name, how the named path is prepared (absent, file, link), and the arguments.
cases=(
  "script, no file|absent|$work/script.tav"
  "script, a file|file|$work/script.tav"
  "script, a link|link|$work/script.tav"
  "script with arguments, a file|file|$work/script.tav one two"
  "no arguments, a file|file|"
  "no arguments, a link|link|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name prepare arguments <<<"$row"
  target=$work/target
  named=$work/named
  rm -f "$target" "$named"
  printf 'kept\n' >"$target"
  case $prepare in
    file) printf 'kept\n' >"$named" ;;
    link) ln -s "$target" "$named" ;;
  esac
  # shellcheck disable=SC2086
  output=$(TAV_WRITE_SNAPSHOT=$named "$tav" $arguments </dev/null 2>"$work/errors") && status=0 || status=$?
  checks=$((checks + 1))
  if [ -n "$arguments" ]; then
    [ "$status" = 0 ] && [ "$output" = "ran" ] || fail "$name: the script did not run as usual ($status): $output $(cat "$work/errors")"
  else
    [ "$status" != 0 ] && grep -q "^tav: no start snapshot: .* cannot be made: File exists" "$work/errors" ||
      fail "$name: the writer did not refuse the path ($status): $(cat "$work/errors")"
  fi
  checks=$((checks + 1))
  [ "$(cat "$target")" = kept ] || fail "$name: the file was written over"
  case $prepare in
    absent)
      checks=$((checks + 1))
      [ ! -e "$named" ] || fail "$name: a file was made"
      ;;
    file)
      checks=$((checks + 1))
      [ "$(cat "$named")" = kept ] || fail "$name: the named file was written over"
      ;;
    link)
      checks=$((checks + 1))
      [ -L "$named" ] || fail "$name: the link was replaced"
      ;;
  esac
done

# The build's own environment stays out of the program: a snapshot written from a folder, with a
# home, a terminal and a working folder of marked names holds none of them, and starts.
mkdir -p "$work/marker-build-folder" "$work/marker-working-folder" "$work/marker-home"
cp "$tav" "$work/marker-build-folder/tav"
(
  cd "$work/marker-working-folder"
  export HOME=$work/marker-home TERM=marker-terminal COLORTERM=marker-colours
  TAV_WRITE_SNAPSHOT=$work/first setarch -R "$work/marker-build-folder/tav"
  TAV_WRITE_SNAPSHOT=$work/written TAV_SNAPSHOT_FIRST=$work/first "$work/marker-build-folder/tav"
) 2>"$work/errors" || fail "a snapshot was not written: $(cat "$work/errors")"
checks=$((checks + 1))
[ "$(TAV_START_REPORT=1 "$work/written" "$work/script.tav" 2>&1)" = "$(printf 'tav: started from the start snapshot\nran')" ] ||
  fail "the written program does not start from its snapshot"
for marker in marker-build-folder marker-working-folder marker-home marker-terminal marker-colours; do
  checks=$((checks + 1))
  ! strings -n 6 "$work/written" | grep -q "$marker" || fail "the written program holds $marker"
done

# A room too small for the snapshot: the writer fails, naming the setting that makes it larger, and
# writes no program.
cp "$tav" "$work/small-room-tav"
"$(dirname "$0")/snapshot_room.py" set-room-size "$work/small-room-tav" 4096
rm -f "$work/first" "$work/written"
(
  env -i TAV_WRITE_SNAPSHOT="$work/first" setarch -R "$work/small-room-tav" &&
    env -i TAV_WRITE_SNAPSHOT="$work/written" TAV_SNAPSHOT_FIRST="$work/first" "$work/small-room-tav"
) 2>"$work/errors" && status=0 || status=$?
checks=$((checks + 1))
[ "$status" != 0 ] && grep -q "^tav: no start snapshot: the snapshot takes [0-9]* bytes and the program keeps 4096 for it: build with a larger TAV_SNAPSHOT_ROOM$" "$work/errors" ||
  fail "a room too small did not fail the writer, naming TAV_SNAPSHOT_ROOM ($status): $(cat "$work/errors")"
checks=$((checks + 1))
[ ! -e "$work/written" ] || fail "a room too small left a written program"

if [ "$failures" -ne 0 ]; then
  echo "$failures of $checks failed"
  exit 1
fi
echo "snapshot writing: $checks passed, 0 failed"
