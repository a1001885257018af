#!/usr/bin/env bash
# Prints how many compilers to run at once: one per core, at most six, and no
# more than 1.5 GB of the memory free now allows (a compiler of the sanitizer
# or cross build takes up to about that). KITTORA_JOBS overrides it.
set -euo pipefail
if [ -n "${KITTORA_JOBS:-}" ]; then echo "$KITTORA_JOBS"; exit 0; fi
jobs=$(nproc)
by_memory=$(( $(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) / 1500000 ))
if (( jobs > 6 )); then jobs=6; fi
if (( jobs > by_memory )); then jobs=$by_memory; fi
if (( jobs < 1 )); then jobs=1; fi
echo "$jobs"
