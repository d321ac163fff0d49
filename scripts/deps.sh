#!/usr/bin/env bash
# Installs the Debian packages the project needs when any is missing.
# Sourced by scripts/test, scripts/run and scripts/fuzz.
set -euo pipefail

QV_PACKAGES=(
  cmake ninja-build g++ clang ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libqt6opengl6-dev libgl-dev
  qt6-charts-dev
  libhpdf-dev libudev-dev libmodbus-dev
  libbenchmark-dev
  dbus dbus-daemon xvfb xauth
)

qv_install_deps() {
  # One query for all of them: the installed ones are listed as such.
  local installed missing=()
  installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${QV_PACKAGES[@]}" 2>/dev/null || true)
  for p in "${QV_PACKAGES[@]}"; do
    [[ $'\n'"$installed"$'\n' == *$'\n'"$p installed"$'\n'* ]] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing missing packages: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
