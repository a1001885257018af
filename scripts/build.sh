#!/usr/bin/env bash
# Builds the front end (frontend/dist) and the back end (build/): the
# application, the headless harness, tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -f frontend/package.json ]; then
  (cd frontend && npm run build)
fi

app=ON
[ -f frontend/dist/index.html ] && [ -f backend/platform/linux/gtk/CMakeLists.txt ] || app=OFF
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKITTORA_BUILD_APP=$app >/dev/null
ninja -C build -j"$(scripts/jobs.sh)"
