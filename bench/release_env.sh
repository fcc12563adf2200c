# Sourced by the benchmark scripts: $root, the Release $tav (or $TAV), built when missing, a
# temporary folder $dir that is removed on exit (a script that sets its own EXIT trap removes it
# there), and need_tools, which installs the peers and tools a script runs when they are missing.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tav=${TAV:-$root/build/release/tav}
[ -x "$tav" ] || make -C "$root" build >/dev/null
tav=$(realpath "$tav")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

need_tools() {
  local tool sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update >/dev/null 2>&1
    $sudo apt-get install -y --no-install-recommends "$tool" >/dev/null 2>&1
  done
}
