#!/usr/bin/env bash
# Writes the start snapshot into a linked tav (runtime/start_snapshot.hpp): a first start-up
# without address randomisation saves its state, a second one with it compares its own with that
# and writes the program again with the snapshot in its room. Both run with an empty environment.
# Usage: write-start-snapshot.sh <tav>
set -euo pipefail
program=$(realpath "$1")
first=$program.first-start
written=$program.snapshot
rm -f "$first" "$written"
trap 'rm -f "$first" "$written"' EXIT
env -i TAV_WRITE_SNAPSHOT="$first" setarch -R "$program"
env -i TAV_WRITE_SNAPSHOT="$written" TAV_SNAPSHOT_FIRST="$first" "$program"
mv "$written" "$program"
