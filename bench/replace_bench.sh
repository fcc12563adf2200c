#!/usr/bin/env bash
# replace/all of "-" by "<>" in texts of 1 MB and 4 MB with one match every 10 characters, in the
# Release tav beside Python 3's str.replace on the same texts. Each figure is the best of three
# timings taken inside the process (dt in Tav, time.perf_counter in Python), so start-up and the
# making of the text are left out. Linear work keeps the 4 MB run within about 4 times the 1 MB
# run; a replace that shifted the tail at every match would take 16 times as long.
set -euo pipefail

. "$(dirname "$0")/release_env.sh"

cat > "$dir/replace.tav" <<TAV
Tav []
do %$dir/best-of.tav
foreach mb [1 4] [
    text: make string! mb * 1048576
    loop mb * 104858 [append text "abcdefghi-"]
    clear skip text mb * 1048576
    best: best-of/setup [replace/all s "-" "<>"] [s: copy text]
    print [mb length? s best]
]
TAV
cat > "$dir/replace.py" <<'PY'
from best_of import best_of
for mb in (1, 4):
    text = ("abcdefghi-" * (mb * 104858))[: mb * 1048576]
    s, best = best_of(lambda: text.replace("-", "<>"))
    print(mb, len(s), best)
PY

tav_out=$("$tav" "$dir/replace.tav")
py_out=$(python3 "$dir/replace.py")
printf '%-6s %10s %12s %14s %10s\n' "text" "result" "tav (ms)" "python3 (ms)" "ratio"
paste <(echo "$tav_out") <(echo "$py_out") | awk '{
    if ($2 != $5) { printf "result lengths differ: %s %s\n", $2, $5; exit 1 }
    printf "%-6s %10d %12.2f %14.3f %10.1f\n", $1 " MB", $2, $3 * 1000, $6 * 1000, $3 / $6
    t[NR] = $3
} END { if (NR == 2) printf "4 MB / 1 MB in tav: %.2f (goal: at most 4.5)\n", t[2] / t[1] }'
