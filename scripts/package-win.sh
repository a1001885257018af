#!/usr/bin/env bash
# Builds the Windows program and its installer with NSIS:
#   build-win/package/kittora-<version>-windows-x86_64-setup.exe
# A per-user install (no administrator rights) into
# %LOCALAPPDATA%\Programs\Kittora; `setup.exe /S` installs silently.
#   scripts/package-win.sh [--no-build] [--test-build]
#     --no-build    packs what build-win/ holds
#     --test-build  packs the test build (build-win/test/kittora.exe, with its
#                   stand-in page engine) into build-win/package/test/, for the
#                   installer's tests under Wine
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v makensis >/dev/null 2>&1; then
  echo "package-win: makensis not found (Debian package nsis; run scripts/setup.sh)" >&2
  exit 1
fi
build=1 program=build-win/kittora.exe dest=build-win/package
for arg in "$@"; do
  case $arg in
    --no-build) build=0 ;;
    --test-build) program=build-win/test/kittora.exe dest=build-win/package/test ;;
    *) echo "usage: scripts/package-win.sh [--no-build] [--test-build]" >&2; exit 2 ;;
  esac
done
[ $build = 0 ] || scripts/build-win.sh "$([ $dest = build-win/package ] && echo kittora || echo kittora-test)"

version=$(python3 -c 'import json; print(json.load(open("version.json"))["version"])')
out=$dest/kittora-$version-windows-x86_64-setup.exe
stage=$dest/stage
rm -f "$out"
rm -rf "$stage"
mkdir -p "$stage"
# The build keeps its debug information; users get the program without it.
x86_64-w64-mingw32-strip --strip-debug -o "$stage/kittora.exe" "$program"
[ -f build-win/WebView2Loader.dll ] && cp build-win/WebView2Loader.dll "$stage/"
makensis -V2 -INPUTCHARSET UTF8 \
  -DVERSION="$version" -DSRC_DIR="$PWD/$stage" -DICON="$PWD/icons/icon.ico" -DOUT_FILE="$PWD/$out" \
  packaging/windows/installer.nsi
rm -rf "$stage"
echo "$out"
