#!/usr/bin/env bash
# Installs what building, running and testing Kittora needs: Debian packages by
# name (skipping those already installed) and the front end's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libpng-dev libsodium-dev libre2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev libegl-dev libgles-dev
  libx11-dev libxi-dev libxfixes-dev libxtst-dev libxrandr-dev
  libevdev-dev libudev-dev libsystemd-dev libxkbcommon-dev xkb-data
  bubblewrap xdg-dbus-proxy
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool xclip x11-utils x11-apps x11-xkb-utils imagemagick dbus libglib2.0-bin python3 openbox openssl
  chromium libgl1-mesa-dri
  fonts-noto-cjk fonts-noto-color-emoji
  sox lame
  python3-gi gir1.2-gtk-3.0 gir1.2-webkit2-4.1
  lintian desktop-file-utils appstream
  qemu-system-x86 qemu-utils debootstrap e2fsprogs
)
# Node.js may come from another packaging of nodejs that bundles npm.
command -v npm >/dev/null 2>&1 || apt_packages+=(nodejs npm)

# Optional: the Windows cross build and its tests under Wine
# (scripts/build-win.sh, scripts/test-win.sh) and the Windows installer
# (scripts/package-win.sh, NSIS). KITTORA_NO_WINDOWS=1 skips them.
if [ "${KITTORA_NO_WINDOWS:-0}" != 1 ]; then
  apt_packages+=(g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev autoconf automake libtool tcl nsis osslsigncode)
fi

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f frontend/package-lock.json ]; then
  if [ ! -d frontend/node_modules ] || [ frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]; then
    (cd frontend && npm ci --no-audit --no-fund)
  fi
fi
