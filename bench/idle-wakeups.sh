#!/usr/bin/env bash
# Wake-ups of an idle program: starts quorvel offscreen with folders of its
# own (so it reads and writes none of the user's settings), lets it settle,
# then counts its voluntary context switches (each one a wait that ended)
# from /proc/PID/status over a period and prints them per second. "main" is
# the event-loop thread (/proc/PID/status); "all threads" adds every thread
# of the process (/proc/PID/task/*/status) that lives at both samples (a
# thread that ends or starts in between has no count to compare).
# Three runs: no project; the demo project open and off-line (its USB
# inverter's driver service is absent); the demo project with its first
# inverter (the built-in simulated drive) brought on-line by a command-line
# script, so only its status poll runs.
# Usage: bench/idle-wakeups.sh [PROGRAM] [SECONDS]
#   goals: main at most 10/s with no project and with the demo off-line,
#   at most 25/s with the demo on-line; each run prints "ratio:" (main /
#   goal, goal at most 1). The demo off-line, all threads together: at most
#   5/s ("all threads ratio:").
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

home=""
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  pid=""
  [ -n "$home" ] && rm -rf "$home"
  home=""
}
trap cleanup EXIT

switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "$1"; }
# One line per thread of the process: its id and its count so far.
thread_switches() {
  local status tid n
  for status in /proc/"$pid"/task/*/status; do
    tid="${status%/status}"
    tid="${tid##*/}"
    n="$(switches "$status" 2>/dev/null)" || continue
    [ -n "$n" ] && echo "$tid $n"
  done
}
# The wake-ups between two thread_switches samples of the threads in both.
threads_delta() {
  awk 'NR == FNR { before[$1] = $2; next } ($1 in before) { sum += $2 - before[$1] } END { print sum + 0 }' "$1" "$2"
}

# measure LABEL GOAL [ARGS...]: one run of the program with ARGS; prints
# "LABELwakeups per second (main): X", "(all threads)" and "LABELratio: X"
# (main / GOAL).
measure() {
  local label="$1"
  local goal="$2"
  local all_goal="$3"
  shift 3
  home="$(mktemp -d)"
  mkdir -p "$home/config/Veltrona" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  # The demo's simulated drive answers from the demo folder; the driver
  # service is looked for on a port nothing listens on (port 1), so the USB
  # inverter stays off-line however many services run on this machine.
  printf '[PrivInv]\nDumpFolder=%s/data/demo/\n[Settings]\nSettID2611=1\nSettID222=NativeLNG\nDriverServicePort=1\n' \
    "$PWD" >"$home/config/Veltrona/Quorvel.conf"
  cp data/demo/Demo.qvp "$home/Demo.qvp"
  local args=()
  local a
  for a in "$@"; do args+=("${a//@PROJECT@/$home/Demo.qvp}"); done
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
    "$program" ${args[@]+"${args[@]}"} >"$home/out.log" 2>&1 &
  pid=$!
  sleep "$settle"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle-wakeups: the program ended during start-up ($label):" >&2
    cat "$home/out.log" >&2
    exit 1
  fi
  local main0 main1 all
  main0="$(switches /proc/"$pid"/status)"
  thread_switches >"$home/threads0"
  sleep "$seconds"
  main1="$(switches /proc/"$pid"/status)"
  thread_switches >"$home/threads1"
  all="$(threads_delta "$home/threads0" "$home/threads1")"
  awk -v l="$label" -v a="$main0" -v b="$main1" -v s="$seconds" 'BEGIN { printf "%swakeups per second (main): %.1f\n", l, (b - a) / s }'
  awk -v l="$label" -v d="$all" -v s="$seconds" 'BEGIN { printf "%swakeups per second (all threads): %.1f\n", l, d / s }'
  awk -v l="$label" -v a="$main0" -v b="$main1" -v s="$seconds" -v g="$goal" 'BEGIN { printf "%sratio: %.2f (main / %d a second; goal at most 1)\n", l, (b - a) / s / g, g }'
  if [ "$all_goal" -gt 0 ]; then
    awk -v l="$label" -v d="$all" -v s="$seconds" -v g="$all_goal" 'BEGIN { printf "%sall threads ratio: %.2f (all threads / %d a second; goal at most 1)\n", l, d / s / g, g }'
  fi
  cleanup
}

echo "program: $program"
echo "seconds: $seconds"
measure "" 10 0
measure "demo off-line " 10 5 -PRIVMODE DemoKT52.txt @PROJECT@
# The script waits for the inverter to go on-line and then ends; the program
# stays open with the inverter on-line.
settle=$((settle + 3))
measure "demo on-line " 25 0 -PRIVMODE DemoKT52.txt -SCRIPTLINE "loadprj(\"@PROJECT@\"); invgoonline();"
