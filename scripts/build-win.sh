#!/usr/bin/env bash
# Cross-builds the Windows program (mingw-w64, statically linked) into
# build-win/, after the libraries of scripts/win-deps.sh (built once, cached
# in build-win/deps/) and the WebView2 SDK of scripts/webview2-sdk.sh (NuGet).
# Needs the packages of scripts/setup.sh's Windows block and the .NET SDK.
#   scripts/build-win.sh [ninja targets...]
#   scripts/build-win.sh kittora            -> build-win/kittora.exe + WebView2Loader.dll
#   scripts/build-win.sh kittora-headless   -> build-win/kittora-headless.exe
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  echo "build-win: x86_64-w64-mingw32-g++-posix not found (run scripts/setup.sh)" >&2
  exit 1
fi
scripts/win-deps.sh
# Without the WebView2 SDK everything but kittora.exe is built (CMake says so).
scripts/webview2-sdk.sh >/dev/null || echo "build-win: the WebView2 SDK was not restored" >&2
# kittora.exe carries the front end: build it when it is not there yet.
if [ ! -f frontend/dist/index.html ] && [ -d frontend/node_modules ]; then
  (cd frontend && npm run build)
fi
if [ ! -f build-win/build.ninja ]; then
  cmake -G Ninja -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C build-win -j"$(scripts/jobs.sh)" "$@"
