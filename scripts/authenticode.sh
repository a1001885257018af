#!/usr/bin/env bash
# Authenticode-signs a Windows program or installer in place with the release
# owner's code-signing certificate, when one is given; without one the file
# stays as it is (an unsigned build) and this says so.
#   scripts/authenticode.sh FILE...
# The certificate comes from the environment, never from the repository:
#   KITTORA_AUTHENTICODE_PKCS12         the PKCS#12 file (.p12/.pfx) with the
#                                       certificate, its chain and its key
#   KITTORA_AUTHENTICODE_PASSWORD_FILE  a file holding its password, or
#   KITTORA_AUTHENTICODE_PASSWORD       the password itself (passed to
#                                       osslsigncode through a private file,
#                                       never on a command line or in a log)
#   KITTORA_AUTHENTICODE_TIMESTAMP_URL  optional RFC 3161 time-stamp server; a
#                                       time-stamped signature stays valid after
#                                       the certificate expires
# scripts/package-win.sh runs it on the program, and NSIS (!uninstfinalize,
# !finalize) on the uninstaller and the installer as it builds them.
set -euo pipefail

pkcs12=${KITTORA_AUTHENTICODE_PKCS12:-}
if [ -z "$pkcs12" ]; then
  echo "authenticode: no certificate given (KITTORA_AUTHENTICODE_PKCS12): $* left unsigned" >&2
  exit 0
fi
if ! command -v osslsigncode >/dev/null 2>&1; then
  echo "authenticode: osslsigncode not found (Debian package osslsigncode; run scripts/setup.sh)" >&2
  exit 1
fi
[ -r "$pkcs12" ] || { echo "authenticode: cannot read the certificate $pkcs12" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass_file=${KITTORA_AUTHENTICODE_PASSWORD_FILE:-}
if [ -z "$pass_file" ]; then
  pass_file=$work/password
  (umask 077 && printf '%s' "${KITTORA_AUTHENTICODE_PASSWORD:-}" > "$pass_file")
fi
[ -r "$pass_file" ] || { echo "authenticode: cannot read the password file $pass_file" >&2; exit 1; }

for file in "$@"; do
  args=(sign -pkcs12 "$pkcs12" -readpass "$pass_file" -h sha256 -n "Nimbi 桌宠" -in "$file" -out "$work/signed")
  if [ -n "${KITTORA_AUTHENTICODE_TIMESTAMP_URL:-}" ]; then
    args+=(-ts "$KITTORA_AUTHENTICODE_TIMESTAMP_URL")
  fi
  rm -f "$work/signed"
  if ! osslsigncode "${args[@]}" >"$work/log" 2>&1; then
    echo "authenticode: signing $file failed:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  # In place, keeping the file's mode (NSIS reads its temporary file back).
  cat "$work/signed" > "$file"
  echo "authenticode: signed $file" >&2
done
