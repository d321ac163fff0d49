#!/usr/bin/env bash
# Start-up of the run script on an up-to-date build against the program
# alone: scripts/run with the demo, offscreen, the program ending once its
# start-up is done (QV_QUIT_AFTER_START), against the same program with the
# same arguments and settings started directly. Each is run ROUNDS times
# (default 5) after one warm-up run of the script; prints the median
# seconds of each and, last, `ratio` (script / program; goal at most 1.5).
# Usage: bench/run-startup.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
build="${QV_BUILD_DIR:-build}"
exe="$build/src/app/quorvel"
home="$PWD/$build/demo-home"
export QT_QPA_PLATFORM=offscreen QV_QUIT_AFTER_START=1

# Seconds (with fractions) one command takes.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The warm-up builds what is missing and leaves the demo's settings and
# project copy in place.
bash scripts/run >/dev/null 2>&1
script=() alone=()
for ((i = 0; i < rounds; ++i)); do
  script+=("$(seconds bash scripts/run)")
  alone+=("$(seconds env XDG_CONFIG_HOME="$home/config" "$exe" -PRIVMODE DemoKT52.txt "$home/Demo.qvp")")
done
s=$(printf '%s\n' "${script[@]}" | median)
a=$(printf '%s\n' "${alone[@]}" | median)
echo "script s: $s"
echo "program s: $a"
echo "$s $a" | awk '{ printf "ratio: %.2f\n", $1 / $2 }'
