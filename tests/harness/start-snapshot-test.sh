#!/usr/bin/env bash
# A start from the snapshot the build wrote into the program leaves the state a start from source
# leaves: the same global words, system object, help and source. So does a copy of the program
# started elsewhere, with other arguments, folder, home and time zone, a copy that packaging tools
# stripped, and a program whose snapshot cannot be used, which must start from source and say why.
# Two starts place the program and the start-up heap at different addresses.
# Usage: start-snapshot-test.sh <tav> [part]
# A part (starts, copy, placement, packaging or unusable) runs alone; without one, all run.
set -euo pipefail
tav=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
room="$here/snapshot_room.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

check() {
  checks=$((checks + 1))
}

printf 'Tav []\n' >"$work/empty.tav"
sanitized=0
[[ $(ldd "$tav") == *libasan* ]] && sanitized=1

# The line TAV_START_REPORT makes the program write: where this start came from.
start_report() {
  TAV_START_REPORT=1 "$1" "$work/empty.tav" 2>&1 >/dev/null
}

state_of() {
  local program=$1
  shift
  "$program" "$here/start-state.tav" "$@" 2>&1
}

# The state a program leaves, its own path written PROGRAM.
renamed_state_of() {
  local program=$1
  shift
  state_of "$program" "$@" | sed "s#$program#PROGRAM#g"
}

same() {
  local what=$1 expected=$2 got=$3
  check
  cmp -s "$expected" "$got" || {
    fail "$what"
    diff "$expected" "$got" | head -20
  }
}

starts() {
  check
  [ "$(start_report "$tav")" = "tav: started from the start snapshot" ] ||
    fail "the built program does not start from its snapshot: $(start_report "$tav")"
  check
  [ "$(TAV_START_FROM_SOURCE=1 start_report "$tav")" = "tav: started from source: TAV_START_FROM_SOURCE is set" ] ||
    fail "TAV_START_FROM_SOURCE=1 does not start from source: $(TAV_START_FROM_SOURCE=1 start_report "$tav")"

  # What a start takes from the process it runs in, each step once and in one order, either way.
  local steps="memory test switches, collector test switches, hashtable test switches, interpreter test switches"
  steps+=", platform, system object, GUI backend"
  for start in snapshot source; do
    local from_source=0
    [ $start = source ] && from_source=1
    local taken
    taken=$(TAV_START_FROM_SOURCE=$from_source TAV_START_REPORT=steps "$tav" "$work/empty.tav" 2>&1 >/dev/null |
      sed -n 's/^tav: taken from this process: //p')
    check
    [ "$taken" = "$steps" ] || fail "a start from $start took from the process: $taken"
  done

  state_of "$tav" one "two words" >"$work/snapshot.out"
  TAV_START_FROM_SOURCE=1 state_of "$tav" one "two words" >"$work/source.out"
  same "a start from the snapshot differs from a start from source" "$work/source.out" "$work/snapshot.out"
  check
  grep -q '^load-json ' "$work/snapshot.out" || fail "the state printed holds no library function"

  # A home set but empty: the cache folder is the one without a home, whichever way the start went.
  HOME= state_of "$tav" >"$work/empty-home-snapshot.out"
  HOME= TAV_START_FROM_SOURCE=1 state_of "$tav" >"$work/empty-home-source.out"
  same "with an empty HOME, a start from the snapshot differs from a start from source" \
    "$work/empty-home-source.out" "$work/empty-home-snapshot.out"
  check
  grep -q 'cache: %/tmp/.tav/' "$work/empty-home-snapshot.out" || fail "with an empty HOME the cache folder is not /tmp/.tav/"
}

# A copy elsewhere, started from another folder with another home, time zone and arguments.
copy() {
  mkdir -p "$work/elsewhere/bin" "$work/elsewhere/home" "$work/elsewhere/run"
  cp "$tav" "$work/elsewhere/bin/copied-tav"
  (
    cd "$work/elsewhere/run"
    export HOME=$work/elsewhere/home TZ=Asia/Kolkata
    state_of "$work/elsewhere/bin/copied-tav" --three >"$work/copy-snapshot.out"
    TAV_START_FROM_SOURCE=1 state_of "$work/elsewhere/bin/copied-tav" --three >"$work/copy-source.out"
  )
  same "a moved program's start from the snapshot differs from its start from source" \
    "$work/copy-source.out" "$work/copy-snapshot.out"
  check
  grep -q "copied-tav" "$work/copy-snapshot.out" || fail "the moved program's state does not name its own path"
  check
  grep -q "elsewhere/home/.tav/" "$work/copy-snapshot.out" || fail "the moved program's state does not name its home"
}

# Two starts: the program and the start-up heap lie at other addresses each time.
placement() {
  printf 'Tav []\nwrite %%%s read %%/proc/self/maps\n' "$work/maps" >"$work/maps.tav"
  "$tav" "$work/maps.tav" && mv "$work/maps" "$work/maps.1"
  "$tav" "$work/maps.tav" && mv "$work/maps" "$work/maps.2"
  read -r base1 zone1 <<<"$("$room" maps "$tav" "$work/maps.1")"
  read -r base2 zone2 <<<"$("$room" maps "$tav" "$work/maps.2")"
  check
  [ "$zone1" != 0 ] && [ "$zone2" != 0 ] || fail "no start-up heap pages are mapped from the program file"
  check
  [ "$base1" != "$base2" ] || fail "two starts loaded the program at the same address, $base1"
  check
  [ "$zone1" != "$zone2" ] || fail "two starts placed the start-up heap at the same address, $zone1"

  # A start writes only the saved pages that hold words to relocate, which the writer keeps few: the
  # rest stay shared with every other process that maps them.
  read -r relocated saved <<<"$("$room" relocated-pages "$tav")"
  check
  [ "$relocated" -le 16 ] && [ "$saved" -gt 256 ] ||
    fail "the words to relocate lie on $relocated of the start-up heap's $saved saved pages"
}

# What packaging tools do to a program: each copy keeps its snapshot and starts as the program.
packaging() {
  renamed_state_of "$tav" one >"$work/renamed.out"
  packagings=(
    "strip|strip -o COPY PROGRAM"
    "strip-debug|strip --strip-debug -o COPY PROGRAM"
    "objcopy|objcopy --strip-unneeded PROGRAM COPY"
    "install|install -s -m 755 PROGRAM COPY"
  )
  for row in "${packagings[@]}"; do
    name=${row%%|*}
    command=${row#*|}
    copy=$work/packaged-$name
    command=${command//PROGRAM/$tav}
    eval "${command//COPY/$copy}"
    check
    [ "$(start_report "$copy")" = "tav: started from the start snapshot" ] ||
      fail "$name: the copy does not start from its snapshot: $(start_report "$copy")"
    renamed_state_of "$copy" one >"$work/packaged-$name.out"
    same "$name: the copy's state differs from the program's" "$work/renamed.out" "$work/packaged-$name.out"
  done
}

make_unusable() {
  local name=$1 copy=$work/unusable-$1
  cp "$tav" "$copy"
  case $name in
    other-build) "$room" flip "$copy" 8 ;;               # the first byte of the build id
    cut-short) "$room" set-tables "$copy" 99999999999 ;; # tables larger than the room
    damaged) "$room" set-segments "$copy" 268435455 ;;  # more segments than the tables hold
  esac
}

# Snapshots that cannot be used: the program starts from source, says why, and leaves the state a
# start from source leaves.
unusable() {
  TAV_START_FROM_SOURCE=1 renamed_state_of "$tav" one >"$work/source-renamed.out"
  unusable=(
    "other-build|the start snapshot belongs to another build"
    "cut-short|the start snapshot is cut short"
    "damaged|the start snapshot's tables are damaged"
  )
  for row in "${unusable[@]}"; do
    name=${row%%|*}
    reason=${row#*|}
    make_unusable "$name"
    copy=$work/unusable-$name
    check
    [ "$(start_report "$copy")" = "tav: started from source: $reason" ] ||
      fail "$name: the start does not say it came from source because $reason: $(start_report "$copy")"
    renamed_state_of "$copy" one >"$work/unusable-$name.out"
    same "$name: the start differs from a start from source" "$work/source-renamed.out" "$work/unusable-$name.out"
  done
  # Too little address space for the start-up heap's place (the sanitizers' shadow cannot start under
  # any such limit): the start from source, which makes do with less, goes on.
  if [ "$sanitized" = 0 ]; then
    span_kb=$(($("$room" span "$tav") / 1024))
    check
    report=$(ulimit -v $((span_kb * 3 / 4)) && start_report "$tav") || true
    [ "$report" = "tav: started from source: no address space for the start-up heap" ] ||
      fail "under ulimit -v the start does not say it came from source: $report"
    check
    printf 'Tav []\nprint 1 + 2\n' >"$work/sum.tav"
    [ "$(ulimit -v $((span_kb * 3 / 4)) && "$tav" "$work/sum.tav")" = 3 ] || fail "under ulimit -v the start from source does not run"
  fi
}

all_parts=(starts copy placement packaging unusable)
part=${2:-all}
case " ${all_parts[*]} all " in
  *" $part "*) ;;
  *) echo "unknown part $part: one of ${all_parts[*]}" >&2; exit 2 ;;
esac
for each in "${all_parts[@]}"; do
  [ "$part" = all ] || [ "$part" = "$each" ] && "$each"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures of $checks failed"
  exit 1
fi
echo "start snapshot: $checks passed, 0 failed"
