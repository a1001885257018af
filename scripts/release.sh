#!/usr/bin/env bash
# Builds and signs a release for both platforms, ready to publish as it is:
#   scripts/release.sh SECRET_KEY_FILE [--base-url URL] [--notes FILE]
# writes into build/release/<version>/:
#   kittora-<version>-linux-x86_64             the Linux program (what the self-update installs)
#   kittora_<version>_amd64.deb                the Debian package
#   kittora-<version>-windows-x86_64.exe       the Windows program (what the self-update installs)
#   kittora-<version>-windows-x86_64-setup.exe the Windows installer (first installs)
#   each of them with its detached signature <file>.sig
#   manifest-linux-x86_64.json, manifest-windows-x86_64.json
#                                              version manifests ({version, url, notes, size})
#                                              for an update source on your own server
# SECRET_KEY_FILE is the publisher's secret key (`build/sign-release keygen`);
# its public half must be the one built into the program
# (backend/updater/publisher_key.h), or no installed copy could take the
# update. --base-url is where the files will be published (the manifests'
# addresses); --notes a text file with the release notes.
# With the release owner's code-signing certificate in the environment
# (KITTORA_AUTHENTICODE_PKCS12 and its password, see scripts/authenticode.sh)
# the Windows program, its installer and the uninstaller inside are
# Authenticode-signed before the detached signatures are made; without one
# they are not (SmartScreen then warns whoever runs them).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/release.sh SECRET_KEY_FILE [--base-url URL] [--notes FILE]" >&2; exit 2; }
[ $# -ge 1 ] || usage
secret=$1; shift
base_url="https://example.invalid/kittora/releases"
notes=""
while [ $# -gt 0 ]; do
  case $1 in
    --base-url) [ $# -ge 2 ] || usage; base_url=${2%/}; shift 2 ;;
    --notes) [ $# -ge 2 ] || usage; notes=$(cat "$2"); shift 2 ;;
    *) usage ;;
  esac
done
[ -r "$secret" ] || { echo "release: cannot read the secret key $secret" >&2; exit 1; }
case $base_url in https://*) ;; *) echo "release: --base-url must be an https address" >&2; exit 1 ;; esac

version=$(python3 -c 'import json; print(json.load(open("version.json"))["version"])')
[ -n "$notes" ] || notes="Kittora $version"

# Both programs first: the Debian package and the Linux program come from build/,
# the Windows program and its installer from build-win/.
scripts/package.sh >/dev/null
scripts/package-win.sh >/dev/null

# The key must be the one the programs trust.
expected=$(python3 - <<'PY'
import re
text = open("backend/updater/publisher_key.h").read()
body = text[text.index("kPublisherKey"):]
print("".join("%02x" % int(b, 16) for b in re.findall(r"0x([0-9a-fA-F]{2})", body)[:32]))
PY
)
actual=$(build/sign-release pubkey "$secret" | sed -n 's/^public key: //p')
if [ "$actual" != "$expected" ]; then
  echo "release: $secret is not the publisher's key built into the program (public key $actual)" >&2
  exit 1
fi

out=build/release/$version
rm -rf "$out"
mkdir -p "$out"
strip --strip-debug -o "$out/kittora-$version-linux-x86_64" build/kittora
cp build/package/kittora_"$version"_*.deb "$out/"
# The program as the installer holds it (stripped, Authenticode-signed when a certificate was given).
cp build-win/package/kittora-"$version"-windows-x86_64.exe "$out/"
cp build-win/package/kittora-"$version"-windows-x86_64-setup.exe "$out/"

sign() {  # file platform
  build/sign-release sign "$secret" "$1" "$2" "$version"
}
sign "$out/kittora-$version-linux-x86_64" linux-x86_64
for deb in "$out"/kittora_"$version"_*.deb; do sign "$deb" linux-x86_64; done
sign "$out/kittora-$version-windows-x86_64.exe" windows-x86_64
sign "$out/kittora-$version-windows-x86_64-setup.exe" windows-x86_64

manifest() {  # platform file
  python3 - "$version" "$base_url/$(basename "$2")" "$notes" "$(stat -c %s "$2")" > "$out/manifest-$1.json" <<'PY'
import json, sys
version, url, notes, size = sys.argv[1:]
print(json.dumps({"version": version, "url": url, "notes": notes, "size": int(size)}, ensure_ascii=False, indent=2))
PY
}
manifest linux-x86_64 "$out/kittora-$version-linux-x86_64"
manifest windows-x86_64 "$out/kittora-$version-windows-x86_64.exe"
ls -l "$out"
