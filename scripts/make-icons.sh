#!/usr/bin/env bash
# Draws the application icon (Nimbi's face) with ImageMagick and writes the
# sizes the application and its tray use into icons/.
set -euo pipefail
cd "$(dirname "$0")/.."
convert=/usr/bin/convert
mkdir -p icons
"$convert" -size 512x512 xc:none \
  -fill '#2b2b33' -stroke '#2b2b33' -strokewidth 6 \
  -draw "polygon 70,230 110,40 220,150" -draw "polygon 442,230 402,40 292,150" \
  -fill '#f2a7b8' -stroke none \
  -draw "polygon 105,190 122,95 180,150" -draw "polygon 407,190 390,95 332,150" \
  -fill '#2b2b33' -draw "ellipse 256,300 200,180 0,360" \
  -fill '#ffffff' -draw "ellipse 256,370 120,100 0,360" \
  -fill '#ffffff' -draw "polygon 256,210 200,330 312,330" \
  -fill '#9fe0a8' -draw "ellipse 180,270 34,42 0,360" -draw "ellipse 332,270 34,42 0,360" \
  -fill '#1b1b20' -draw "ellipse 180,272 12,30 0,360" -draw "ellipse 332,272 12,30 0,360" \
  -fill '#f2a7b8' -draw "polygon 238,338 274,338 256,358" \
  -stroke '#1b1b20' -strokewidth 6 -fill none \
  -draw "bezier 256,358 246,384 222,384 214,372" -draw "bezier 256,358 266,384 290,384 298,372" \
  icons/nimbi-512.png
"$convert" icons/nimbi-512.png -resize 32x32 icons/32x32.png
"$convert" icons/nimbi-512.png -resize 128x128 icons/128x128.png
"$convert" icons/nimbi-512.png -resize 256x256 icons/128x128@2x.png
"$convert" icons/nimbi-512.png -define icon:auto-resize=256,128,64,48,32,16 icons/icon.ico
rm icons/nimbi-512.png
