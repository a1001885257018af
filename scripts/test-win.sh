#!/usr/bin/env bash
# Builds the Windows back end and runs its tests under Wine through ctest.
# Skips (exit 0) when the cross toolchain or Wine is not installed.
#   scripts/test-win.sh [ctest -R pattern]
set -euo pipefail
cd "$(dirname "$0")/.."

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || [ ! -x "$WINE64" ]; then
  echo "test-win: skipped (no mingw-w64 cross compiler or Wine; see scripts/setup.sh)"
  exit 0
fi

scripts/build-win.sh

# Without an X display Wine runs its own clipboard and input queue, the same
# on every machine (with one, its clipboard is bridged to the X server's).
unset DISPLAY WAYLAND_DISPLAY
# A private Wine prefix for the test run, made once; no Mono/Gecko prompts.
export WINEPREFIX="$PWD/build-win/wineprefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
fi
# Wine's background processes otherwise inherit ctest's output pipe and hold
# every test open: start the server and its services detached first.
setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
setsid "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
trap '"$WINESERVER" -k >/dev/null 2>&1 || true' EXIT

args=(--test-dir build-win -j2 --output-on-failure)
[ $# -gt 0 ] && args+=(-R "$1")
ctest "${args[@]}"
