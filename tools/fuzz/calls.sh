#!/usr/bin/env bash
# Runs calls.tav with TAV in a fresh folder that is also its HOME, standard input empty and
# standard output dropped: COUNT random calls from SEED. A run that ends in anything but success
# (a crash, a sanitizer report, a fatal error) fails, naming the call it was making; its folder
# is kept.
#   calls.sh TAV COUNT SEED [FOLDER]
set -u
tav=$(realpath "$1")
count=$2
seed=$3
folder=${4:-fuzz-calls}
script=$(realpath "$(dirname "$0")/calls.tav")
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder" || exit 2
cp "$script" calls.tav
HOME=$PWD "$tav" calls.tav "$count" "$seed" </dev/null >/dev/null 2>errors.txt
status=$?
if [ $status -ne 0 ] || [ ! -f calls-summary.txt ]; then
  echo "calls: the run ended with status $status during call $(cat calls-current.txt 2>/dev/null)"
  tail -n 40 errors.txt
  echo "(kept in $PWD)"
  exit 1
fi
cat calls-summary.txt
cd .. && rm -rf "$folder"
