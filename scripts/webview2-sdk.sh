#!/usr/bin/env bash
# Restores the pinned WebView2 SDK (NuGet package Microsoft.Web.WebView2:
# WebView2.h and WebView2Loader.dll) with the .NET SDK's own client from
# packaging/windows/webview2.csproj into build-win/nuget/, and prints the
# package's folder. Nothing of .NET is built or shipped; the project file is
# only what the client restores from. Called by scripts/build-win.sh.
#   scripts/webview2-sdk.sh
set -euo pipefail
cd "$(dirname "$0")/.."

PROJECT=packaging/windows/webview2.csproj
VERSION=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$PROJECT")
OUT="$PWD/build-win/nuget"
PACKAGE="$OUT/packages/microsoft.web.webview2/$VERSION"

if [ ! -f "$PACKAGE/build/native/include/WebView2.h" ]; then
  if ! command -v dotnet >/dev/null 2>&1; then
    echo "webview2-sdk: the .NET SDK (dotnet) is needed to restore Microsoft.Web.WebView2 $VERSION" >&2
    exit 1
  fi
  # The client writes its own files beside the project: restore a copy.
  mkdir -p "$OUT/project"
  cp "$PROJECT" "$OUT/project/"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$OUT/project/$(basename "$PROJECT")" --packages "$OUT/packages" >&2
fi
echo "$PACKAGE"
