#!/usr/bin/env bash
# Makes public/audio/purring-cat.mp3, the pet's purr loop, from nothing but
# sox and lame: low rumbling noise pulsed at about 25 Hz (the throb of a purr),
# swelling and easing with six slow breaths. Every period divides the loop's
# 10.8 s exactly and the breath envelope is silent at both ends, so the loop
# repeats without a click. `sox -R` fixes the noise generator's seed: the same
# script gives the same file on every machine.
#
# Usage: scripts/make-purr.sh [output.mp3]   (run from anywhere)
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-public/audio/purring-cat.mp3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

seconds=10.8
throb_hz=25          # 270 pulses in the loop
breath_hz=0.5555556  # 6 breaths in the loop (1.8 s each)

# Brown noise, a little different in each channel, band-limited to the purr's
# rumble and pulsed; then shaped by the breath envelope, which starts at its
# minimum (phase 75 % of a sine) so the loop's seam falls into a pause.
sox -R -n -r 44100 -c 2 -b 16 "$work/throb.wav" \
  synth "$seconds" brownnoise \
  synth "$seconds" sine amod "$throb_hz" 0 0 \
  synth "$seconds" sine amod "$breath_hz" 0 75 \
  lowpass 420 highpass 28 \
  equalizer 140 1.2q +5 \
  gain -n -3

# Joint-stereo MPEG layer III at 128 kbit/s and 44.1 kHz.
lame --quiet -b 128 --cbr -m j --resample 44.1 -q 2 --noreplaygain "$work/throb.wav" "$out"
echo "wrote $out"
