#!/usr/bin/env bash
# Configures and builds the project into $QV_BUILD_DIR (default: build/).
# Sourced by the other scripts after scripts/deps.sh.
set -euo pipefail

# Whether the build folder must be configured (again): it has never been,
# or a -DNAME=VALUE argument or the build type differs from its cache.
# Ninja re-runs CMake by itself when a CMakeLists.txt changed.
qv_configure_needed() {
  local build="$1" type="$2"
  shift 2
  local cache="$build/CMakeCache.txt"
  [ -f "$cache" ] && [ -f "$build/build.ninja" ] || return 0
  # The cache's entries, read once without starting a process.
  local -A stored=()
  local line key
  while IFS= read -r line; do
    case "$line" in
      [A-Za-z_]*:*=*)
        key="${line%%:*}"
        stored["$key"]="${line#*=}"
        ;;
    esac
  done <"$cache"
  local arg name value
  for arg in "-DCMAKE_BUILD_TYPE=$type" "$@"; do
    case "$arg" in
      -D*=*) ;;
      *) return 0 ;; # anything but a cache entry: let CMake see it
    esac
    name="${arg#-D}"
    value="${name#*=}"
    name="${name%%=*}"
    name="${name%%:*}"
    [ "${stored[$name]-}" = "$value" ] || return 0
  done
  return 1
}

qv_build() {
  local build="${QV_BUILD_DIR:-build}"
  local type="${QV_BUILD_TYPE:-RelWithDebInfo}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  # Objects are the same whichever folder the tree was cloned to: share them.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  # Precompiled headers (QV_PCH) are cached only with these relaxations.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  if qv_configure_needed "$build" "$type" "$@"; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  fi
  # QV_BUILD_TARGET: build only those targets (separated by blanks) and
  # what they need.
  local targets=()
  if [ -n "${QV_BUILD_TARGET:-}" ]; then read -r -a targets <<<"$QV_BUILD_TARGET"; fi
  # Ninja itself (what cmake --build would start), with as many jobs as
  # QV_JOBS says or its own default for the machine.
  ninja -C "$build" ${QV_JOBS:+-j "$QV_JOBS"} ${targets[@]+"${targets[@]}"}
}
