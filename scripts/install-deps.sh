#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running kavuno needs.
# Idempotent; run as root (or through sudo) on a fresh machine.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git ca-certificates lld
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # the picture archive tests check ZIP interoperation with Python's zipfile
  python3
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-multimedia-dev qt6-webengine-dev
  libgl-dev libegl-dev libxkbcommon-dev fonts-dejavu-core
  # a Korean font: the mail box's menus and some notices are Korean texts
  fonts-nanum
  # faces with the metrics of Arial, Times New Roman and Courier New, which the dialogs ask for
  fonts-liberation2
  # codecs and formats
  libjpeg62-turbo-dev libgsm1-dev zlib1g-dev libpng-dev libgif-dev
  # kept passwords: QtKeychain over the desktop's secret service (libsecret); the tests start
  # their own session bus and GNOME keyring
  qtkeychain-qt6-dev libsecret-1-0 dbus-daemon gnome-keyring
  # devices
  libasound2-dev libv4l-dev libfluidsynth-dev timgm6mb-soundfont
  # the board printing tests read the printed PDF's text
  poppler-utils
  # screenshots under a real X server, and the desktop scenarios there: a small window manager
  # (no fonts of its own) and Mesa's GLX and DRI drivers for OpenGL on the X server
  xvfb xauth evilwm libgl1-mesa-dri libglx-mesa0
  # the desktop scenarios ask the X server whether the window manager manages the display
  libxcb1-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
