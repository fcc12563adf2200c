#!/usr/bin/env bash
# Unused-function check: lists each function of the project that the program never reaches.
# Reads what the linker removed from the unoptimised program (the tav_reached target of the test
# build, linked with each function in a section of its own): without optimisation every call
# stays a call, so a function removed there has no caller in the program, only perhaps in tests.
# Inline functions and templates are emitted only where used, so they are not judged here.
# Usage: check-unused.sh <listing of removed sections> [allowed list]; prints each such function
# not in the allowed list (one demangled name a line; a line starting with # is a comment), and
# each allowed name the program now reaches or no longer has; exits 1 if any.
set -euo pipefail
export LC_ALL=C
listing=$1
allowed_file=${2:-$(dirname "$0")/unused-allowed.txt}

[ -f "$listing" ] || { echo "unused: no listing $listing (is tav_reached built?)"; exit 1; }

# Sections of functions of the project's own objects; names with a group ("[...]") are inline
# functions and template instances, whose copies the linker keeps or drops by other rules.
found=$(sed -n "s/.*removing unused section '\.text\.\([^'[]*\)' in file '[^']*\(libtav_core\.a(\|main\.cpp\.o\).*/\1/p" "$listing" \
          | c++filt | sort -u)
allowed=$(sed -e '/^#/d' -e '/^$/d' "$allowed_file" | sort -u)

status=0
while IFS= read -r name; do
  [ -n "$name" ] || continue
  echo "unused: $name"
  status=1
done < <(comm -23 <(echo "$found") <(echo "$allowed"))
while IFS= read -r name; do
  [ -n "$name" ] || continue
  echo "unused: allowed but not found unused: $name"
  status=1
done < <(comm -13 <(echo "$found") <(echo "$allowed"))
exit $status
