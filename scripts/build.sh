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
# As many compilers as there are cores, up to six, and no more than 1.5 GB of
# free memory each allows (KITTORA_JOBS sets another number).
jobs=$(nproc)
by_memory=$(( $(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) / 1500000 ))
(( jobs > 6 )) && jobs=6
(( jobs > by_memory )) && jobs=$by_memory
(( jobs < 1 )) && jobs=1
ninja -C build -j"${KITTORA_JOBS:-$jobs}"
