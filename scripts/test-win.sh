#!/usr/bin/env bash
# Builds the Windows back end and runs its tests under Wine through ctest.
# Skips (exit 0) when the cross toolchain or Wine is not installed.
#   scripts/test-win.sh [ctest -R pattern]   (WindowsApp, WindowsEdge, WebView2StandIn: the
#   application, its page engine against the WebView2 stand-in and the stand-in itself, on a
#   private Xvfb)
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
# No test opens the user's browser: winebrowser is disabled, and the page
# engine's tests register a recorder for outside addresses instead.
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
fi
# A program that crashes ends with a backtrace on its standard error instead
# of waiting behind Wine's crash dialog on the test screen (and holding its
# one-copy guard for the tests after it).
setsid "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1 || true
# Wine's background processes otherwise inherit ctest's output pipe and hold
# every test open: start the server and its services detached first.
start_wine() {
  setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
  setsid "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
}
XVFB_PID=
stop_all() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}
trap stop_all EXIT

# The application's tests (WindowsApp.*, WindowsEdge.*, WebView2StandIn.*) need
# windows on a screen: a private 1920x1080 Xvfb. Everything else runs without a display.
APP_TESTS='^(WindowsApp|WindowsEdge|WebView2StandIn)\.'
on_screen() { [[ "$1" == *WindowsApp* || "$1" == *WindowsEdge* || "$1" == *WebView2StandIn* ]]; }
pattern=${1:-}
status=0
# A pattern naming a suite on the screen runs only those; any other pattern only the rest.
if ! on_screen "$pattern"; then
  start_wine
  args=(--test-dir build-win -j2 --output-on-failure -E "$APP_TESTS")
  if [ -n "$pattern" ]; then args+=(-R "$pattern"); fi
  ctest "${args[@]}" || status=$?
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
fi
if [ -z "$pattern" ] || on_screen "$pattern"; then
  if command -v Xvfb >/dev/null 2>&1; then
    for _ in 1 2 3 4 5; do
      display=$((200 + RANDOM % 100))
      [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
    done
    Xvfb ":$display" -screen 0 1920x1080x24 -noreset -nolisten tcp </dev/null >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    export DISPLAY=":$display"
    start_wine
    ctest --test-dir build-win -j1 --output-on-failure -R "${pattern:-$APP_TESTS}" || status=$?
  else
    echo "test-win: application tests skipped (no Xvfb; see scripts/setup.sh)"
  fi
fi
exit $status
