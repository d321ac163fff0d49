#!/usr/bin/env bash
# Wake-ups of an idle program: starts quorvel offscreen with folders of its
# own (so it reads and writes none of the user's settings), lets it settle,
# then counts its voluntary context switches (each one a wait that ended)
# from /proc/PID/status over a period and prints them per second. "main" is
# the event-loop thread (/proc/PID/status); "all threads" adds every thread
# of the process (/proc/PID/task/*/status).
# Usage: bench/idle-wakeups.sh [PROGRAM] [SECONDS]   (goal: main at most 10/s)
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-}"
if [ -z "$program" ]; then
  for candidate in "${QV_BENCH_BUILD_DIR:-build-release}/src/app/quorvel" build/src/app/quorvel; do
    if [ -x "$candidate" ]; then program="$candidate"; break; fi
  done
fi
seconds="${2:-10}"
settle="${QV_SETTLE_SECONDS:-3}"
if [ -z "$program" ] || [ ! -x "$program" ]; then
  echo "idle-wakeups: no quorvel program found; build first or pass its path" >&2
  exit 1
fi

home="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/config" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"

HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
  "$program" >"$home/out.log" 2>&1 &
pid=$!
sleep "$settle"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "idle-wakeups: the program ended during start-up:" >&2
  cat "$home/out.log" >&2
  exit 1
fi

switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "$1"; }
all_switches() {
  local sum=0 n
  for status in /proc/"$pid"/task/*/status; do
    n="$(switches "$status" 2>/dev/null || echo 0)"
    sum=$((sum + ${n:-0}))
  done
  echo "$sum"
}

main0="$(switches /proc/"$pid"/status)"
all0="$(all_switches)"
sleep "$seconds"
main1="$(switches /proc/"$pid"/status)"
all1="$(all_switches)"

echo "program: $program"
echo "seconds: $seconds"
awk -v a="$main0" -v b="$main1" -v s="$seconds" 'BEGIN { printf "wakeups per second (main): %.1f\n", (b - a) / s }'
awk -v a="$all0" -v b="$all1" -v s="$seconds" 'BEGIN { printf "wakeups per second (all threads): %.1f\n", (b - a) / s }'
