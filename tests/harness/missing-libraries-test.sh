#!/bin/bash
# The libraries loaded at their first use, each in turn unloadable: a stand-in of its file name
# (an empty file) comes first on the loader's path. A script that needs none of them runs, one
# that needs the missing library ends with the error naming it, and the other libraries still
# serve their scripts (or name themselves when they need the missing one).
set -u
tav=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$1"; cat "$dir/out"; exit 1; }
# Whether the installed library $1 loads $2 with it (libcurl takes libcrypto, libtiff libjpeg).
depends_on() {
  local path
  path=$(/sbin/ldconfig -p | awk -v name="$1" '$1 == name && /x86-64/ { print $NF; exit }')
  [ -n "$path" ] && ldd "$path" | grep -q "^[[:space:]]*$2 "
}

libraries=(libcrypto.so.3 libpng16.so.16 libjpeg.so.62 libgif.so.7 libtiff.so.6 libcurl.so.4)
uses=(
  'checksum "abc" (quote md5)'
  'system/codecs/png/encode make image! 1x1 none'
  'system/codecs/jpeg/encode make image! 1x1 none'
  'system/codecs/gif/encode make image! 1x1 none'
  'system/codecs/tiff/encode make image! 1x1 none'
  'read http://127.0.0.1:9/'
)
printf 'Tav []\nprint 1 + 2\n' > "$dir/plain.tav"
for i in "${!libraries[@]}"; do
  printf 'Tav []\nprint type? %s\n' "${uses[$i]}" > "$dir/use-$i.tav"
done

for i in "${!libraries[@]}"; do
  missing=${libraries[$i]}
  rm -rf "$dir/lib" && mkdir "$dir/lib" && : > "$dir/lib/$missing"
  LD_LIBRARY_PATH="$dir/lib" "$tav" "$dir/plain.tav" > "$dir/out" 2>&1
  status=$?
  [ "$status" = 0 ] && [ "$(cat "$dir/out")" = 3 ] || fail "without $missing a plain script ended with $status:"
  for j in "${!libraries[@]}"; do
    LD_LIBRARY_PATH="$dir/lib" "$tav" "$dir/use-$j.tav" > "$dir/out" 2>&1
    status=$?
    if [ "$i" = "$j" ]; then
      [ "$status" = 254 ] || fail "without $missing, ${uses[$j]} ended with $status:"
      grep -q "^\*\*\* Access Error: cannot open: %$missing\$" "$dir/out" || fail "without $missing, ${uses[$j]} printed:"
    elif depends_on "${libraries[$j]}" "$missing"; then
      grep -q "^\*\*\* Access Error: cannot open: %${libraries[$j]}\$" "$dir/out" ||
        fail "without $missing, ${uses[$j]} (which needs it) printed:"
    else
      grep -q "cannot open: %lib" "$dir/out" && fail "without $missing, ${uses[$j]} printed:"
    fi
  done
done
exit 0
