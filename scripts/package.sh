#!/usr/bin/env bash
# Builds the application and its Debian package (the run-time dependencies read
# off what the executable links): build/package/kittora_<version>_<arch>.deb.
# Install it with `sudo apt install ./build/package/kittora_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
rm -rf build/package
cpack --config build/CPackConfig.cmake -B build/package
rm -rf build/package/_CPack_Packages
ls build/package/*.deb
