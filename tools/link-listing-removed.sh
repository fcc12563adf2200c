#!/usr/bin/env bash
# Runs a link given with --gc-sections and --print-gc-sections, writing the linker's lines about
# removed sections to the file named first and passing every other line on.
# Usage: link-listing-removed.sh <listing> <link command...>
set -uo pipefail
listing=$1
shift
"$@" 2>"$listing.all"
status=$?
grep -v "removing unused section" "$listing.all" >&2
grep "removing unused section" "$listing.all" >"$listing"
rm -f "$listing.all"
exit $status
