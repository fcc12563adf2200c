#!/bin/bash
# The TAVBIN writer on blocks nested n deep: peak memory and time of `save/as ... 'tavbin` (and of
# the load that reads the stream back) at each depth, which should grow in step with n.
#   bench/tavbin_depth_bench.sh [tav]
set -u
[ $# -gt 0 ] && export TAV=$1
. "$(dirname "$0")/release_env.sh"
printf '%8s %12s %10s %10s\n' depth stream-bytes peak-MB seconds
for depth in 1000 10000 30000 60000; do
  cat > "$dir/deep.tav" <<END
Tav []
deep: copy [] x: deep loop $depth [append/only x y: copy [] x: y]
append/only x deep
stream: save/as copy #{} deep 'tavbin
print length? stream
END
  figures=$(peak_and_seconds "$dir/out" "$tav" "$dir/deep.tav") || { cat "$dir/out"; exit 1; }
  read -r peak seconds <<<"$figures"
  printf '%8s %12s %10s %10s\n' "$depth" "$(cat "$dir/out")" "$((peak / 1024))" "$seconds"
done
