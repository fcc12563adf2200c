#!/usr/bin/env bash
# Layering check: a source file includes headers of its own folder's layer and the layers
# below it, never one above. Layers, lowest first:
#   runtime < datatypes < io < interpreter < boot < library < console < view < program
# A lower layer reaches a higher one only through a hook the higher one installs at start-up.
# Usage: check-layers.sh [source root]; prints each offending include and exits 1 if any.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

layers=(runtime datatypes io interpreter boot library console view program)

declare -A ranks
for i in "${!layers[@]}"; do ranks[${layers[$i]}]=$i; done

status=0
while IFS= read -r file; do
  top=${file%%/*}
  [ -n "${ranks[$top]+x}" ] || continue
  own=${ranks[$top]}
  while IFS= read -r header; do
    folder=${header%%/*}
    [ -n "${ranks[$folder]+x}" ] || continue
    [ "${ranks[$folder]}" -gt "$own" ] || continue
    echo "layering: $file -> $header (${folder}/ stands above ${top}/)"
    status=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "${layers[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.inc' \) 2>/dev/null | sort)

exit $status
