#!/bin/bash
# tav under an address-space limit (ulimit -v, in a child shell): it starts and runs small
# scripts, and a native whose work does not fit ends in internal/no-memory, an error the
# script sees, instead of the process dying on an escaped allocation failure (SIGABRT, 134).
# TAV must be built without the sanitizers, whose shadow memory cannot live under the limit.
set -u
tav=$1
limit=1000000  # KB
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
fail() { echo "$1"; cat "$dir/out"; failed=1; }

limited() {  # limited SCRIPT: runs it under the limit, output in $dir/out, answers the status
  ( ulimit -v $limit && exec "$tav" "$1" ) >"$dir/out" 2>&1
}

# Start-up shrinks its reservations to fit, and small scripts run.
cat > "$dir/small.tav" <<'END'
Tav []
print 1 + 2
b: copy []
repeat i 100000 [append b i]
print length? b
print checksum "abc" 'crc32
END
limited "$dir/small.tav"
status=$?
[ $status = 0 ] || fail "small script under ulimit -v $limit: status $status"
[ "$(cat "$dir/out")" = "$(printf '3\n100000\n891568578')" ] || fail "small script output:"

# The runtime stack and the node range take at most a quarter of the limit between them: the
# heap has the rest, wherever the kernel places the mappings (the smallest case runs twenty times).
cases=("1000000 600000000" "300000 120000000")
for _ in $(seq 20); do cases+=("100000 20000000"); done
for case in "${cases[@]}"; do
  set -- $case
  printf 'Tav []\nb: make binary! %s\nprint length? append b #{00}\n' "$2" > "$dir/room.tav"
  ( ulimit -v "$1" && exec "$tav" "$dir/room.tav" ) >"$dir/out" 2>&1
  status=$?
  [ $status = 0 ] && [ "$(cat "$dir/out")" = "1" ] || fail "make binary! $2 under ulimit -v $1: status $status"
done

# A checksum reads the bytes where they are: a text nearly as large as what is left is summed.
cat > "$dir/sum.tav" <<'END'
Tav []
s: append/dup make string! 60000000 "A" 60000000
print length? checksum s 'sha256
END
limited "$dir/sum.tav"
status=$?
[ $status = 0 ] && [ "$(cat "$dir/out")" = "32" ] || fail "checksum of a large text under the limit: status $status"

# Each native whose buffers cannot be had: an uncaught internal/no-memory (status 254) where
# the native was called.
big='b: append/dup make binary! 250000000 #{00} 250000000'
expect_no_memory() {  # expect_no_memory NATIVE SETUP CODE
  printf 'Tav []\n%s\nprint length? %s\n' "$2" "$3" > "$dir/native.tav"
  limited "$dir/native.tav"
  local status=$?
  if [ $status != 254 ] || ! grep -q "^\*\*\* Internal Error: not enough memory" "$dir/out" ||
     ! grep -q "^\*\*\* Where: $1$" "$dir/out"; then
    fail "$3 under ulimit -v $limit: status $status"
  fi
}
expect_no_memory compress "$big" "compress b 'zlib"
expect_no_memory compress "$big" "compress b 'deflate"
expect_no_memory compress 's: append/dup make string! 250000000 "A" 250000000' "compress s 'gzip"
expect_no_memory enbase "$big" "enbase b"
expect_no_memory enbase "$big" "enbase/base b 16"
expect_no_memory enbase "$big" "enbase/base b 2"

# A stream of 776 KB that inflates to 800 MB.
head -c 800000000 /dev/zero | gzip -c > "$dir/bomb.gz"
{ printf 'b: #{'; od -An -tx1 -v "$dir/bomb.gz" | tr -d ' \n'; printf '}'; } > "$dir/bomb.hex"
expect_no_memory decompress "$(cat "$dir/bomb.hex")" "decompress b 'gzip"

# A size hint far beyond the data does not make the first pass fill gigabytes.
cat > "$dir/hint.tav" <<'END'
Tav []
print mold decompress/size #{7801030000000001} 'zlib 2147483647
END
limited "$dir/hint.tav"
status=$?
[ $status = 0 ] && [ "$(cat "$dir/out")" = "#{}" ] || fail "decompress/size with a huge hint: status $status"

# A child whose output does not fit: call raises internal/no-memory, and the child it started is
# killed and reaped, leaving no zombie behind (zombies.sh prints one line for each).
cat > "$dir/zombies.sh" <<'END'
for f in /proc/[0-9]*/status; do
  if grep -q '^State:.Z' "$f" 2>/dev/null && grep -q "^PPid:[[:space:]]*$PPID\$" "$f" 2>/dev/null; then echo zombie; fi
done
END
cat > "$dir/child.tav" <<END
Tav []
r: try [call/wait/output "yes" out: copy ""]
print [r/type r/id]
z: copy ""
call/output "sh $dir/zombies.sh" z
print mold z
END
limited "$dir/child.tav"
status=$?
[ $status = 0 ] && [ "$(cat "$dir/out")" = "$(printf 'internal no-memory\n""')" ] ||
  fail "call/wait/output of an endless child under the limit: status $status"

# A routine whose C++ buffers cannot be had raises internal/no-memory where it runs, so the
# nearest try takes it and the script goes on.
for catcher in try try/all; do
  cat > "$dir/routine.tav" <<END
Tav []
b: append/dup make binary! 250000000 #{00} 250000000
r: $catcher [save/as copy #{} b 'tavbin]
print [type? :r r/id r/where]
print "after"
END
  limited "$dir/routine.tav"
  status=$?
  [ $status = 0 ] && [ "$(cat "$dir/out")" = "$(printf 'error no-memory encode*\nafter')" ] ||
    fail "a routine out of memory inside $catcher: status $status"
done

# The TAVBIN writer keeps one link per level of nesting: blocks nested 60,000 deep, the
# innermost holding the outermost and the one 30,000 deep, are written and read back in a few
# megabytes, in both layouts.
cat > "$dir/deep.tav" <<'END'
Tav []
deep: copy [] x: deep repeat i 60000 [append/only x y: copy [] x: y if i = 30000 [middle: y]]
append/only x deep
append/only x middle
foreach layout reduce [true false] [
  system/codecs/tavbin/compact?: layout
  b: load/as save/as copy #{} deep 'tavbin 'tavbin
  n: 0 x: b while [not same? first x b] [x: first x n: n + 1 if n = 30000 [m: x]]
  print [n same? second x m]
]
END
limited "$dir/deep.tav"
status=$?
[ $status = 0 ] && [ "$(cat "$dir/out")" = "$(printf '60000 true\n60000 true')" ] ||
  fail "blocks nested 60,000 deep: status $status"

# A pipe or device of unknown size is read into one buffer that grows by half: 250 MB come
# through a pipe, and an endless device without /part ends in internal/no-memory, which try
# takes, once memory or the largest series runs out.
printf 'Tav []\nprint length? read/binary %%/dev/stdin\n' > "$dir/pipe.tav"
( ulimit -v $limit && head -c 250000000 /dev/zero | "$tav" "$dir/pipe.tav" ) >"$dir/out" 2>&1
status=$?
[ $status = 0 ] && [ "$(cat "$dir/out")" = "250000000" ] || fail "250 MB through a pipe: status $status"
cat > "$dir/endless.tav" <<'END'
Tav []
foreach code [[read/binary %/dev/zero] [read %/dev/zero] [read/lines %/dev/zero]] [
  r: try code
  print [type? r r/id]
]
print length? read/binary/seek/part %/dev/zero 10 100000
END
limited "$dir/endless.tav"
status=$?
[ $status = 0 ] && [ "$(cat "$dir/out")" = "$(printf 'error no-memory\nerror no-memory\nerror no-memory\n100000')" ] ||
  fail "reading an endless device: status $status"

# A digest that libcrypto cannot make for want of memory is internal/no-memory, never
# internal/feature-na, at every limit from where start-up just fits to where it works. The
# limits count the program's own room for the start snapshot, mapped in every process.
room_kb=$(( $("$(dirname "$0")/snapshot_room.py" size "$tav") / 1024 ))
printf 'Tav []\nr: try [checksum "abc" %s]\nprint either error? r [r/id] [type? r]\n' "'md5" > "$dir/digest.tav"
for beyond_room_kb in 50000 55000 60000 70000; do
  limit_kb=$((beyond_room_kb + room_kb))
  ( ulimit -v $limit_kb && exec "$tav" "$dir/digest.tav" ) >"$dir/out" 2>&1
  status=$?
  [ $status = 0 ] && grep -Eqx 'no-memory|binary' "$dir/out" || fail "a digest under ulimit -v $limit_kb: status $status"
done

# Every limit from where the program cannot even be loaded to where the digest works ends in one
# of the answers to a want of memory, never a crash: the dynamic loader's refusal (127), start-up
# out of memory (94), the digest's internal/no-memory (254), or the digest itself.
printf 'Tav []\nprint checksum "abc" %s\n' "'md5" > "$dir/digest-uncaught.tav"
for limit_kb in $(seq 20000 250 90000); do
  ( ulimit -v $limit_kb && exec "$tav" "$dir/digest-uncaught.tav" ) >"$dir/out" 2>&1
  status=$?
  case $status in
    0) grep -qx '#{900150983CD24FB0D6963F7D28E17F72}' "$dir/out" ;;
    94) grep -q '^\*\*\* Runtime Error 94: out of memory$' "$dir/out" ;;
    127) grep -q 'error while loading shared libraries' "$dir/out" ;;
    254) grep -q '^\*\*\* Internal Error: not enough memory$' "$dir/out" ;;
    *) false ;;
  esac || fail "a digest under ulimit -v $limit_kb: status $status"
done

# A script that includes itself runs out of memory before its stack: the error that ends it is
# written, also when no memory is left to form the whole report.
for limit_kb in 600000 1000000; do
  printf 'Tav []\n#include %%self.tav\n' > "$dir/self.tav"
  ( ulimit -v $limit_kb && exec "$tav" "$dir/self.tav" ) >"$dir/out" 2>&1
  status=$?
  [ $status = 254 ] && grep -Eq '^\*\*\* Internal Error: (not enough memory|stack overflow)$' "$dir/out" ||
    fail "a script including itself under ulimit -v $limit_kb: status $status"
done

[ $failed = 0 ] && echo "memory limit: ok"
exit $failed
