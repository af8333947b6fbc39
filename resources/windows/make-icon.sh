#!/usr/bin/env bash
# Draws the program's icon (mfdkestra.ico, committed beside this script):
# a letter on the blue of the window's selection, with the arrow of
# receiving. Sizes as Explorer and the task bar ask for them. Needs
# ImageMagick 6 (Debian: imagemagick).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/convert -size 256x256 xc:none \
    -fill '#1f5fa8' -draw 'roundrectangle 8,8 247,247 44,44' \
    -fill white -draw 'rectangle 36,64 188,172' \
    -fill none -stroke '#1f5fa8' -strokewidth 10 -draw 'polyline 40,68 112,126 184,68' \
    -fill '#f28c28' -stroke white -strokewidth 8 \
    -draw 'polygon 168,112 214,112 214,164 240,164 191,226 142,164 168,164' \
    -depth 8 "$work/icon-256.png"
/usr/bin/convert "$work/icon-256.png" -depth 8 -define icon:auto-resize=256,48,32,24,16 mfdkestra.ico
