#!/usr/bin/env bash
# Start-up of the run script on an up-to-date build against the program
# alone: scripts/run with the demo, offscreen, the program ending once its
# start-up is done (QV_QUIT_AFTER_START), against the same program with the
# same arguments and settings started directly. Each is run ROUNDS times
# (default 5) after one warm-up run of the script; prints the median
# seconds of each and, last, `ratio` (script / program; goal at most 1.5).
# Both run on one build folder: QV_BUILD_DIR, else the benchmarks' release
# build QV_BENCH_BUILD_DIR (scripts/bench sets it), else build/. The script
# is run with that folder's own build type, so that its warm-up builds
# nothing but what the demo lacks there (never a second tree).
# Usage: bench/run-startup.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
case "$rounds" in
  '' | *[!0-9]* | 0)
    echo "run-startup: ROUNDS must be a number above 0, not \"$rounds\"" >&2
    exit 2
    ;;
esac
build="${QV_BUILD_DIR:-${QV_BENCH_BUILD_DIR:-build}}"
type=""
if [ -f "$build/CMakeCache.txt" ]; then
  while IFS= read -r line; do
    case "$line" in CMAKE_BUILD_TYPE:*=*) type="${line#*=}" ;; esac
  done <"$build/CMakeCache.txt"
fi
export QV_BUILD_DIR="$build" QV_BUILD_TYPE="${type:-${QV_BUILD_TYPE:-RelWithDebInfo}}"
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
