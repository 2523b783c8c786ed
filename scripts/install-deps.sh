#!/usr/bin/env bash
# Installs every Debian package Vantrel needs to build, test and run, when missing.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmxml-dev zlib1g-dev
  tzdata locales
  iproute2 util-linux
  libwxgtk3.2-dev libgtk-3-dev libx11-dev libxtst-dev libxi-dev libcairo2-dev libfreetype-dev libjpeg-dev libpng-dev
  libasound2-dev
  fonts-liberation2 fonts-dejavu-core fonts-quicksand python3-fonttools
  xvfb xauth x11-utils xdotool openbox mutter metacity xfwm4 tint2 dbus-daemon
)

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

# The packages not installed yet, into `missing`.
find_missing() {
  missing=()
  for p in "${PKGS[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
}

install_missing() {
  find_missing
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Wait for another apt (a second run of this script, an update in the
    # background) instead of failing on its lock.
    $SUDO apt-get -o DPkg::Lock::Timeout=1800 update -qq
    $SUDO apt-get -o DPkg::Lock::Timeout=1800 install -y -qq "${missing[@]}" >/dev/null
  fi
}

find_missing
if [ "${#missing[@]}" -gt 0 ]; then
  # Two runs started together install once: the second waits here and then
  # finds the packages in place.
  exec 9>"${TMPDIR:-/tmp}/vantrel-install-deps.lock"
  flock 9
  install_missing
  flock -u 9
  exec 9>&-
fi

# A comma-decimal locale for the number-parsing tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating de_DE.UTF-8"
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
