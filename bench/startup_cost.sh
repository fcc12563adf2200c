#!/usr/bin/env bash
# What a start takes, whole process, for an empty script: machine instructions (callgrind, which
# do not move with the load of the machine), minor page faults and wall time, for the Release
# tav (`Tav []`) beside `python3 -S -c pass` and `lua5.4 -e ""`. The wall times are medians of
# runs taken in turn (tav, python, lua, tav, ...), so that a change of the machine's load falls
# on all three. Builds the Release tav when it is missing and installs valgrind and lua5.4 when
# they are missing; TAV=path measures another tav, RUNS=n sets the number of timed runs.
set -euo pipefail

source "$(dirname "$0")/release_env.sh"
work=$dir
runs=${RUNS:-60}
need_tools valgrind lua5.4
python=$(python3 -S -c 'import sys; print(sys.executable)')

printf 'Tav []\n' >"$work/empty.tav"
mkdir "$work/home"
export HOME=$work/home

commands=("$tav $work/empty.tav" "$python -S -c pass" "lua5.4 -e ''")
names=("tav" "python3 -S" "lua5.4")

printf '%-12s %14s %8s %10s\n' "program" "instructions" "faults" "wall ms"
walls=$(median_walls_ms "$runs" "${commands[@]}")
read -r -a wall <<<"$walls"
for i in 0 1 2; do
  printf '%-12s %14s %8s %10s\n' "${names[$i]}" "$(eval "instructions_of ${commands[$i]}")" \
    "$(eval "minor_faults_of ${commands[$i]}")" "${wall[$i]}"
done
awk -v t="${wall[0]}" -v p="${wall[1]}" 'BEGIN { printf "tav / python3 -S wall time: %.2f\n", t / p }'
