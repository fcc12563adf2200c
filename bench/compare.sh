#!/usr/bin/env bash
# Runs each program of bench/programs, and a generated source of 16 MB, through the Release tav,
# python3 and lua5.4 (a program without a .lua twin runs in Tav and Python only), checks that the
# twins print the same (a program whose twins differ, or that fails, is named on standard error
# and makes the script exit with status 1) and prints the processor time (user + system) of the
# whole process, start-up included, the best of three interleaved runs of each, and the shares
# Tav/Python and Tav/Lua (below 1: Tav is faster). Then the geometric means of those shares over
# the ordinary programs (the list below), the goal being at most 0.6 of Python's and 2 times
# Lua's. Builds the Release tav when it is missing and installs lua5.4 when it is missing. An
# argument runs only the programs whose name holds it.
set -euo pipefail

source "$(dirname "$0")/release_env.sh"
programs=$root/bench/programs
only=${1:-}
need_tools lua5.4

# Programs written as a user writes them, measured as a whole by the geometric means.
ordinary=" nbody spectral_norm binary_trees fannkuch mandelbrot word_freq json_round_trip "
ordinary+="csv_parse tokenizer string_build sort_records expr_eval "

# The smaller of two times; "-" wins, so a failure shows.
best() {
  if [ "$1" = "-" ] || [ "$2" = "-" ]; then echo "-"; return; fi
  awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'
}

ratio() {  # ratio TAV OTHER
  if [ "$1" = "-" ] || [ "$2" = "-" ]; then echo "-"; return; fi
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}

# The geometric mean of the shares given, or "-" when there are none.
geometric_mean() {
  echo "$@" | awk '{ for (i = 1; i <= NF; i++) s += log($i); if (NF) printf "%.2f", exp(s / NF); else print "-" }'
}

# The interpreter itself rather than a launcher script in front of it (a version manager's shim
# can take longer to start than the program runs).
python=$(python3 -c 'import sys; print(sys.executable)')
failed=0
python_shares=() lua_shares=()

# Names the program on standard error when a twin's output differs from Tav's.
check_same() {  # check_same NAME LANGUAGE FILE
  if ! cmp -s "$dir/out.tav" "$3"; then
    echo "compare.sh: $1: $2 prints $(head -c 200 "$3" | tr '\n' ' ')but Tav prints" \
      "$(head -c 200 "$dir/out.tav" | tr '\n' ' ')" >&2
    failed=1
  fi
}

# One program in the three languages: three rounds, each running Tav, Python and Lua in turn, so
# that a change in the machine's load falls on all three alike; the best time of each is shown.
compare() {  # compare NAME TAV PYTHON LUA (LUA may be a file that does not exist)
  local t=9e9 p=9e9 l=9e9 has_lua=0
  [ -f "$4" ] && has_lua=1
  for _ in 1 2 3; do
    t=$(best "$t" "$(cpu_seconds_of "$dir/out.tav" "$tav" "$2")")
    p=$(best "$p" "$(cpu_seconds_of "$dir/out.py" "$python" "$3")")
    [ "$has_lua" = 1 ] && l=$(best "$l" "$(cpu_seconds_of "$dir/out.lua" lua5.4 "$4")")
  done
  [ "$has_lua" = 1 ] || l="-"
  if [ "$t" = "-" ] || [ "$p" = "-" ] || { [ "$has_lua" = 1 ] && [ "$l" = "-" ]; }; then
    echo "compare.sh: $1: a run failed" >&2
    failed=1
  fi
  check_same "$1" Python "$dir/out.py"
  [ "$has_lua" = 1 ] && check_same "$1" Lua "$dir/out.lua"
  local share_python share_lua
  share_python=$(ratio "$t" "$p")
  share_lua=$(ratio "$t" "$l")
  if [[ "$ordinary" == *" $1 "* ]]; then
    [ "$share_python" != "-" ] && python_shares+=("$share_python")
    [ "$share_lua" != "-" ] && lua_shares+=("$share_lua")
  fi
  printf '%-16s %9s %9s %9s %11s %9s\n' "$1" "$t" "$p" "$l" "$share_python" "$share_lua"
}

printf '%-16s %9s %9s %9s %11s %9s\n' program "Tav s" "Python s" "Lua s" "Tav/Python" "Tav/Lua"
for script in "$programs"/*.tav; do
  name=$(basename "$script" .tav)
  if [ -n "$only" ] && [[ "$name" != *"$only"* ]]; then continue; fi
  compare "$name" "$script" "$programs/$name.py" "$programs/$name.lua"
done

# A generated source of 16 MB, loaded and evaluated.
name=load-16mb
if [ -z "$only" ] || [[ "$name" == *"$only"* ]]; then
  for language in tav py lua; do
    "$root/bench/generate_source.sh" "$language" 16777216 >"$dir/load.$language"
  done
  compare "$name" "$dir/load.tav" "$dir/load.py" "$dir/load.lua"
fi

printf '%-46s %11s %9s\n' "geometric mean, ordinary programs (${#python_shares[@]}, ${#lua_shares[@]} in Lua)" \
  "$(geometric_mean "${python_shares[@]}")" "$(geometric_mean "${lua_shares[@]}")"
printf '%-46s %11s %9s\n' "goal" "0.6" "2"
exit "$failed"
