#!/usr/bin/env bash
# Sets everything up, builds, and starts Kittora.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -x build/kittora ]; then
  exec build/kittora
fi
echo "run: the desktop application is not built yet; starting the headless back end instead." >&2
echo "run: type bridge requests as JSON lines, e.g. {\"id\":1,\"cmd\":\"get_dashboard_snapshot\",\"args\":{}}" >&2
exec build/kittora-headless
