#!/usr/bin/env bash
# Builds the Windows program and its installer with NSIS:
#   build-win/package/kittora-<version>-windows-x86_64-setup.exe
# A per-user install (no administrator rights) into
# %LOCALAPPDATA%\Programs\Kittora; `setup.exe /S` installs silently.
#   scripts/package-win.sh [--no-build]   (--no-build packs what build-win/ holds)
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v makensis >/dev/null 2>&1; then
  echo "package-win: makensis not found (Debian package nsis; run scripts/setup.sh)" >&2
  exit 1
fi
[ "${1:-}" = --no-build ] || scripts/build-win.sh kittora

version=$(python3 -c 'import json; print(json.load(open("version.json"))["version"])')
out=build-win/package/kittora-$version-windows-x86_64-setup.exe
stage=build-win/package/stage
rm -rf build-win/package
mkdir -p "$stage"
cp build-win/kittora.exe "$stage/"
[ -f build-win/WebView2Loader.dll ] && cp build-win/WebView2Loader.dll "$stage/"
makensis -V2 -INPUTCHARSET UTF8 \
  -DVERSION="$version" -DSRC_DIR="$PWD/$stage" -DICON="$PWD/icons/icon.ico" -DOUT_FILE="$PWD/$out" \
  packaging/windows/installer.nsi
rm -rf "$stage"
echo "$out"
