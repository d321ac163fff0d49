#!/usr/bin/env bash
# Configures and builds the project into $QV_BUILD_DIR (default: build/).
# Sourced by the other scripts after scripts/deps.sh.
set -euo pipefail

qv_build() {
  local build="${QV_BUILD_DIR:-build}"
  local type="${QV_BUILD_TYPE:-RelWithDebInfo}"
  local jobs
  jobs="${QV_JOBS:-$(nproc)}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  # Objects are the same whichever folder the tree was cloned to: share them.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  # QV_BUILD_TARGET: build only that target and what it needs.
  cmake --build "$build" --parallel "$jobs" ${QV_BUILD_TARGET:+--target "$QV_BUILD_TARGET"}
}
