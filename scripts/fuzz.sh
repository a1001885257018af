#!/usr/bin/env bash
# Builds the libFuzzer targets (every backend/**/*_fuzz.cc) with clang in
# build-fuzz/ and runs each for a short while (FUZZ_SECONDS, default 20).
# The code under test is instrumented for coverage and AddressSanitizer.
# A crash leaves its input in build-fuzz/artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g -O1"

cmake -G Ninja -S . -B build-fuzz \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DKITTORA_FUZZ=ON -DKITTORA_BUILD_APP=OFF -DKITTORA_BUILD_BENCH=OFF >/dev/null

mapfile -t targets < <(find backend -name '*_fuzz.cc' -printf '%f\n' | sed 's/\.cc$//' | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
ninja -C build-fuzz -j2 "${targets[@]}"

# Seeds: a few real files of each kind, so the runs start past the headers.
seed() {  # seed <target> <file name> <convert arguments...>
  local dir="build-fuzz/corpus/$1" name="$2"
  shift 2
  mkdir -p "$dir"
  [ -e "$dir/$name" ] || convert "$@" "$dir/$name" 2>/dev/null || true
}
if command -v convert >/dev/null 2>&1; then
  seed png_decode_fuzz rgba.png -size 5x3 gradient:red-blue -alpha set -channel A -evaluate set 50% PNG32:-
  seed png_decode_fuzz palette.png -size 5x3 xc:green PNG8:-
  seed png_decode_fuzz grey16.png -size 4x4 gradient: -depth 16 -colorspace Gray PNG:-
  seed png_decode_fuzz interlaced.png -size 9x9 gradient: -interlace PNG PNG24:-
  seed dib_fuzz rgb24.bmp -size 5x3 gradient:red-blue BMP3:-
  seed dib_fuzz rgba.bmp -size 5x3 gradient:red-blue -alpha set BMP:-
fi
mkdir -p build-fuzz/corpus/classify_text_fuzz
printf 'https://kittora.io/x' >build-fuzz/corpus/classify_text_fuzz/link
printf '#a1b2c3' >build-fuzz/corpus/classify_text_fuzz/colour
printf ' let x = {\n a: 1 }\t' >build-fuzz/corpus/classify_text_fuzz/code

mkdir -p build-fuzz/artifacts
status=0
for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$t"
  mkdir -p "$corpus"
  echo "fuzz: $t for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "build-fuzz/$t" "$corpus" -max_total_time="$seconds" \
      -rss_limit_mb=4096 -max_len=1048576 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$t-" 2>"build-fuzz/$t.log"; then
    echo "fuzz: $t FAILED, see build-fuzz/$t.log"
    tail -n 40 "build-fuzz/$t.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "build-fuzz/$t.log" || true
  fi
done
exit $status
