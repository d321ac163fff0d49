#!/usr/bin/env bash
# Installs the Debian packages the project needs when any is missing.
# Sourced by scripts/test, scripts/run and scripts/fuzz.
set -euo pipefail

QV_PACKAGES=(
  cmake ninja-build g++ clang lld ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libqt6opengl6-dev libgl-dev
  qt6-charts-dev
  libhpdf-dev libudev-dev libmodbus-dev
  libbenchmark-dev
  dbus dbus-daemon xvfb xauth
)

qv_install_deps() {
  # A check that found everything leaves a mark in the build folder; while
  # neither the package database nor this list changed since, nothing was
  # removed and nothing is asked (a look at two file times, no process).
  local mark="${QV_BUILD_DIR:-build}/.qv-packages-ok" status=/var/lib/dpkg/status
  if [ -f "$mark" ] && [ "$mark" -nt "$status" ] && [ "$mark" -nt "${BASH_SOURCE[0]}" ]; then
    return 0
  fi
  # One query for all of them: the installed ones are listed as such.
  local installed missing=()
  installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${QV_PACKAGES[@]}" 2>/dev/null || true)
  for p in "${QV_PACKAGES[@]}"; do
    [[ $'\n'"$installed"$'\n' == *$'\n'"$p installed"$'\n'* ]] || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    if [ -d "${QV_BUILD_DIR:-build}" ]; then : >"$mark"; fi
    return 0
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing missing packages: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
