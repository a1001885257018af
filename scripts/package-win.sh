#!/usr/bin/env bash
# Builds the Windows program and its installer with NSIS:
#   build-win/package/kittora-<version>-windows-x86_64-setup.exe
#   build-win/package/kittora-<version>-windows-x86_64.exe  (the program as the
#                                           installer holds it, for the self-update)
# A per-user install (no administrator rights) into
# %LOCALAPPDATA%\Programs\Kittora; `setup.exe /S` installs silently.
# With a code-signing certificate in the environment (scripts/authenticode.sh)
# the program, the uninstaller and the installer are Authenticode-signed.
#   scripts/package-win.sh [--no-build] [--test-build] [--dest DIR]
#     --no-build    packs what build-win/ holds
#     --test-build  packs the test build (build-win/test/kittora.exe, with its
#                   stand-in page engine) into build-win/package/test/, for the
#                   installer's tests under Wine
#     --dest DIR    writes into DIR instead
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v makensis >/dev/null 2>&1; then
  echo "package-win: makensis not found (Debian package nsis; run scripts/setup.sh)" >&2
  exit 1
fi
usage() { echo "usage: scripts/package-win.sh [--no-build] [--test-build] [--dest DIR]" >&2; exit 2; }
build=1 program=build-win/kittora.exe dest=build-win/package target=kittora chosen_dest=
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build=0; shift ;;
    --test-build) program=build-win/test/kittora.exe dest=build-win/package/test target=kittora-test; shift ;;
    --dest) [ $# -ge 2 ] || usage; chosen_dest=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -z "$chosen_dest" ] || dest=$chosen_dest
[ $build = 0 ] || scripts/build-win.sh "$target"

version=$(python3 -c 'import json; print(json.load(open("version.json"))["version"])')
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
out=$dest/kittora-$version-windows-x86_64-setup.exe
exe=$dest/kittora-$version-windows-x86_64.exe
stage=$dest/stage
rm -f "$out" "$exe"
rm -rf "$stage"
mkdir -p "$stage"
# The build keeps its debug information; users get the program without it.
# Signed before it is packed: the installed file and the self-update's are one.
x86_64-w64-mingw32-strip --strip-debug -o "$stage/kittora.exe" "$program"
scripts/authenticode.sh "$stage/kittora.exe"
cp "$stage/kittora.exe" "$exe"
[ -f build-win/WebView2Loader.dll ] && cp build-win/WebView2Loader.dll "$stage/"
signing=()
if [ -n "${KITTORA_AUTHENTICODE_PKCS12:-}" ]; then signing=(-DSIGN_SCRIPT="$PWD/scripts/authenticode.sh"); fi
makensis -V2 -INPUTCHARSET UTF8 "${signing[@]}" \
  -DVERSION="$version" -DSRC_DIR="$stage" -DICON="$PWD/icons/icon.ico" -DOUT_FILE="$out" \
  packaging/windows/installer.nsi
rm -rf "$stage"
echo "$out"
