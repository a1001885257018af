#!/usr/bin/env bash
# Cross-builds the libraries the Windows back end links statically (SQLite,
# libsodium, libpng, libcurl with Schannel) from Debian 12's source packages
# into build-win/deps/{include,lib}: the upstream tarball with Debian's patch
# series applied (the security fixes Debian ships for that release). zlib
# comes from Debian's libz-mingw-w64-dev. Every download is checked against
# the SHA-256 pinned here before anything in it is unpacked; a library already
# built from the pinned Debian version is skipped, one built from another
# version is rebuilt.
#   scripts/win-deps.sh            (called by scripts/build-win.sh)
# To move to a newer Debian revision, pin its .debian.tar.xz (and .orig when
# it changes): `apt-get source --print-uris PACKAGE` with a bookworm and
# bookworm-security deb-src line lists the files and their SHA-256.
set -euo pipefail
cd "$(dirname "$0")/.."

HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix
DEPS="$PWD/build-win/deps"
JOBS="$(scripts/jobs.sh)"
# Point releases land in the main archive, fixes between them in the
# security archive; a file is looked for in both.
MIRRORS=("${KITTORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}/pool/main"
  "${KITTORA_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}/pool/updates/main")
mkdir -p "$DEPS/download" "$DEPS/src" "$DEPS/include" "$DEPS/lib"

# Per library: Debian version | pool folder | orig tarball | its SHA-256 |
# Debian tarball | its SHA-256 (Debian 12 "bookworm").
SQLITE=(3.40.1-2+deb12u2 s/sqlite3
  sqlite3_3.40.1.orig.tar.xz aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655
  sqlite3_3.40.1-2+deb12u2.debian.tar.xz 0843bc12e4364076477935ce313a6d0796fd899a989ff18ebb6545540e10e4ca)
SODIUM=(1.0.18-1+deb12u1 libs/libsodium
  libsodium_1.0.18.orig.tar.gz d59323c6b712a1519a5daf710b68f5e7fde57040845ffec53850911f10a5d4f4
  libsodium_1.0.18-1+deb12u1.debian.tar.xz f410474e46346b06b162defa05b1be26906aeed6cf309e3d4ebe30b4d1350733)
PNG=(1.6.39-2+deb12u5 libp/libpng1.6
  libpng1.6_1.6.39.orig.tar.gz a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
  libpng1.6_1.6.39-2+deb12u5.debian.tar.xz ab14906eda9fddf14cbb1e589b9ba7439c22e233dc3c5e3cf9356c9625565a82)
CURL=(7.88.1-10+deb12u15 c/curl
  curl_7.88.1.orig.tar.gz cdb38b72e36bc5d33d5b8810f8018ece1baa29a8f215b4495e495ded82bbf3c7
  curl_7.88.1-10+deb12u15.debian.tar.xz 961b78bc48492c5693e4decb352ddd176f343260a8956f48b2887874048ef23b)

# download POOL NAME SHA256 -> $DEPS/download/NAME, checked
download() {
  local pool=$1 name=$2 sum=$3 file="$DEPS/download/$2" url
  if [ -f "$file" ] && echo "$sum  $file" | sha256sum -c --status; then
    return
  fi
  rm -f "$file.part"
  for url in "${MIRRORS[@]}"; do
    # '+' in a pool file name is sent escaped, as apt does.
    curl -fsSL --retry 3 -o "$file.part" "$url/$pool/${name//+/%2b}" 2>/dev/null && break
    rm -f "$file.part"
  done
  if [ ! -f "$file.part" ]; then
    echo "win-deps: $name not found in ${MIRRORS[*]}" >&2
    exit 1
  fi
  if ! echo "$sum  $file.part" | sha256sum -c --status; then
    echo "win-deps: $name does not match its pinned SHA-256; not building it" >&2
    rm -f "$file.part"
    exit 1
  fi
  mv "$file.part" "$file"
}

# fetch VERSION POOL ORIG SUM DEBIAN SUM [PATCH...] -> unpacks the orig
# tarball into $DEPS/src/<top folder>, applies Debian's patch series there
# (leaving out the named patches) and prints the folder.
fetch() {
  local version=$1 pool=$2 orig=$3 orig_sum=$4 deb=$5 deb_sum=$6
  shift 6
  download "$pool" "$orig" "$orig_sum"
  download "$pool" "$deb" "$deb_sum"
  local top
  top=$(tar -tf "$DEPS/download/$orig" | awk -F/ 'NR == 1 { print $1 }')
  rm -rf "${DEPS:?}/src/$top"
  tar -xf "$DEPS/download/$orig" -C "$DEPS/src"
  tar -xf "$DEPS/download/$deb" -C "$DEPS/src/$top" debian/patches
  local patch skip
  while read -r patch; do
    for skip in "$@"; do [ "$patch" = "$skip" ] && continue 2; done
    if ! patch -s -p1 -d "$DEPS/src/$top" <"$DEPS/src/$top/debian/patches/$patch" >&2; then
      echo "win-deps: Debian's $patch does not apply to $orig" >&2
      exit 1
    fi
  done < <(sed -e 's/#.*//' -e 's/[[:space:]].*//' -e '/^$/d' "$DEPS/src/$top/debian/patches/series")
  echo "$DEPS/src/$top"
}

# built NAME VERSION: true when lib/NAME was built from that Debian version.
built() { [ -f "$DEPS/lib/$1" ] && [ "$(cat "$DEPS/lib/$1.debian-version" 2>/dev/null)" = "$2" ]; }
stamp() { echo "$2" >"$DEPS/lib/$1.debian-version"; }

log() { echo "win-deps: [${SECONDS}s] $*" >&2; }

# SQLite: the amalgamation is generated with host tools (tclsh), then the one
# file is cross-compiled.
if ! built libsqlite3.a "${SQLITE[0]}"; then
  log "building SQLite"
  src=$(fetch "${SQLITE[@]}")
  (cd "$src" && mkdir -p host && cd host && ../configure --disable-tcl >/dev/null \
    && make -s sqlite3.c >/dev/null)
  $CC -O2 -c "$src/host/sqlite3.c" -o "$src/host/sqlite3.o" \
    -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_OMIT_LOAD_EXTENSION
  rm -f "$DEPS/lib/libsqlite3.a"
  $HOST-ar rcs "$DEPS/lib/libsqlite3.a" "$src/host/sqlite3.o"
  cp "$src/host/sqlite3.h" "$src/host/sqlite3ext.h" "$DEPS/include/"
  rm -rf "$src"
  stamp libsqlite3.a "${SQLITE[0]}"
fi

# libsodium: only the primitives the program uses (secretbox, Ed25519
# signatures, encodings) are in the minimal build.
if ! built libsodium.a "${SODIUM[0]}"; then
  log "building libsodium"
  src=$(fetch "${SODIUM[@]}")
  # Debian's tarball is the tagged source tree: its configure is generated here.
  (cd "$src" && autoreconf -if >/dev/null 2>&1 \
    && ./configure -q --host=$HOST CC=$CC --prefix="$DEPS" --enable-minimal \
    --disable-shared --enable-static --disable-pie --disable-dependency-tracking >/dev/null \
    && make -s -j"$JOBS" >/dev/null && make -s install >/dev/null)
  rm -rf "$src"
  stamp libsodium.a "${SODIUM[0]}"
fi

# libpng against the mingw zlib.
if ! built libpng16.a "${PNG[0]}"; then
  log "building libpng"
  src=$(fetch "${PNG[@]}")
  # Debian's patches touch Makefile.am and configure.ac: regenerate, as
  # Debian's own build does.
  (cd "$src" && autoreconf -if >/dev/null 2>&1 && ./configure -q --host=$HOST CC=$CC --disable-shared \
    --enable-static --disable-dependency-tracking >/dev/null \
    && make -s -j"$JOBS" libpng16.la >/dev/null)
  cp "$src/.libs/libpng16.a" "$DEPS/lib/"
  cp "$src/png.h" "$src/pngconf.h" "$src/pnglibconf.h" "$DEPS/include/"
  rm -rf "$src"
  stamp libpng16.a "${PNG[0]}"
fi

# libcurl: http and https only, TLS by Windows' own Schannel, zlib for
# compressed replies; no tools, docs or other protocols. curl's own makefile
# for mingw (lib/Makefile.mk) needs no configure run.
if ! built libcurl.a "${CURL[0]}"; then
  log "building libcurl"
  # The last two patches of the series turn the tree into the GnuTLS and NSS
  # flavours of Debian's packages; the plain library is built without them.
  src=$(fetch "${CURL[@]}" 90_gnutls.patch 99_nss.patch)
  mkdir -p "$src/lib/$HOST"
  # From the environment, CPPFLAGS is added to by the makefile, not replaced.
  CPPFLAGS="-DHTTP_ONLY -DCURL_STATICLIB" make -s -C "$src/lib" -f Makefile.mk -j"$JOBS" \
    CC=$CC AR=$HOST-ar TRIPLET=$HOST CFG=-schannel-sspi-zlib-ipv6 ZLIB_PATH=/usr/$HOST libcurl.a >/dev/null
  cp "$src/lib/libcurl.a" "$DEPS/lib/"
  mkdir -p "$DEPS/include/curl"
  cp "$src"/include/curl/*.h "$DEPS/include/curl/"
  rm -rf "$src"
  stamp libcurl.a "${CURL[0]}"
fi
