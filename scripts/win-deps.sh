#!/usr/bin/env bash
# Cross-builds the libraries the Windows back end links statically (SQLite,
# libsodium, libpng, libcurl with Schannel) from Debian's pinned source
# tarballs into build-win/deps/{include,lib}. zlib comes from Debian's
# libz-mingw-w64-dev. Each download is checked against the SHA-256 pinned
# here before anything in it is built; a library already built is skipped.
#   scripts/win-deps.sh            (called by scripts/build-win.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix
DEPS="$PWD/build-win/deps"
JOBS="${KITTORA_JOBS:-2}"
MIRROR="${KITTORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
mkdir -p "$DEPS/download" "$DEPS/src" "$DEPS/include" "$DEPS/lib"

# name | pool path | SHA-256 (Debian 12 "bookworm" orig tarballs)
SQLITE=(sqlite3_3.40.1.orig.tar.xz pool/main/s/sqlite3
  aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655)
SODIUM=(libsodium_1.0.18.orig.tar.gz pool/main/libs/libsodium
  d59323c6b712a1519a5daf710b68f5e7fde57040845ffec53850911f10a5d4f4)
PNG=(libpng1.6_1.6.39.orig.tar.gz pool/main/libp/libpng1.6
  a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441)
CURL=(curl_7.88.1.orig.tar.gz pool/main/c/curl
  cdb38b72e36bc5d33d5b8810f8018ece1baa29a8f215b4495e495ded82bbf3c7)

# fetch NAME POOL SHA256 -> unpacks into $DEPS/src/<top folder>, prints it
fetch() {
  local name=$1 pool=$2 sum=$3 file="$DEPS/download/$1"
  if [ ! -f "$file" ] || ! echo "$sum  $file" | sha256sum -c --status; then
    curl -fsSL --retry 3 -o "$file.part" "$MIRROR/$pool/$name"
    if ! echo "$sum  $file.part" | sha256sum -c --status; then
      echo "win-deps: $name does not match its pinned SHA-256; not building it" >&2
      rm -f "$file.part"
      exit 1
    fi
    mv "$file.part" "$file"
  fi
  local top
  top=$(tar -tf "$file" | awk -F/ 'NR == 1 { print $1 }')
  rm -rf "$DEPS/src/$top"
  tar -xf "$file" -C "$DEPS/src"
  echo "$DEPS/src/$top"
}

log() { echo "win-deps: [${SECONDS}s] $*" >&2; }

# SQLite: the amalgamation is generated with host tools (tclsh), then the one
# file is cross-compiled.
if [ ! -f "$DEPS/lib/libsqlite3.a" ]; then
  log "building SQLite"
  src=$(fetch "${SQLITE[@]}")
  (cd "$src" && mkdir -p host && cd host && ../configure --disable-tcl >/dev/null \
    && make -s sqlite3.c >/dev/null)
  $CC -O2 -c "$src/host/sqlite3.c" -o "$src/host/sqlite3.o" \
    -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_OMIT_LOAD_EXTENSION
  $HOST-ar rcs "$DEPS/lib/libsqlite3.a" "$src/host/sqlite3.o"
  cp "$src/host/sqlite3.h" "$src/host/sqlite3ext.h" "$DEPS/include/"
  rm -rf "$src"
fi

# libsodium: only the primitives the program uses (secretbox, Ed25519
# signatures, encodings) are in the minimal build.
if [ ! -f "$DEPS/lib/libsodium.a" ]; then
  log "building libsodium"
  src=$(fetch "${SODIUM[@]}")
  # Debian's tarball is the tagged source tree: its configure is generated here.
  (cd "$src" && autoreconf -if >/dev/null 2>&1 \
    && ./configure -q --host=$HOST CC=$CC --prefix="$DEPS" --enable-minimal \
    --disable-shared --enable-static --disable-pie --disable-dependency-tracking >/dev/null \
    && make -s -j"$JOBS" >/dev/null && make -s install >/dev/null)
  rm -rf "$src"
fi

# libpng against the mingw zlib.
if [ ! -f "$DEPS/lib/libpng16.a" ]; then
  log "building libpng"
  src=$(fetch "${PNG[@]}")
  (cd "$src" && ./configure -q --host=$HOST CC=$CC --disable-shared \
    --enable-static --disable-dependency-tracking >/dev/null \
    && make -s -j"$JOBS" libpng16.la >/dev/null)
  cp "$src/.libs/libpng16.a" "$DEPS/lib/"
  cp "$src/png.h" "$src/pngconf.h" "$src/pnglibconf.h" "$DEPS/include/"
  rm -rf "$src"
fi

# libcurl: http and https only, TLS by Windows' own Schannel, zlib for
# compressed replies; no tools, docs or other protocols. curl's own makefile
# for mingw (lib/Makefile.mk) needs no configure run.
if [ ! -f "$DEPS/lib/libcurl.a" ]; then
  log "building libcurl"
  src=$(fetch "${CURL[@]}")
  mkdir -p "$src/lib/$HOST"
  # From the environment, CPPFLAGS is added to by the makefile, not replaced.
  CPPFLAGS="-DHTTP_ONLY -DCURL_STATICLIB" make -s -C "$src/lib" -f Makefile.mk -j"$JOBS" \
    CC=$CC AR=$HOST-ar TRIPLET=$HOST CFG=-schannel-sspi-zlib-ipv6 ZLIB_PATH=/usr/$HOST libcurl.a >/dev/null
  cp "$src/lib/libcurl.a" "$DEPS/lib/"
  mkdir -p "$DEPS/include/curl"
  cp "$src"/include/curl/*.h "$DEPS/include/curl/"
  rm -rf "$src"
fi
