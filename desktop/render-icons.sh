#!/usr/bin/env bash
# Renders the menu icons (hicolor theme, the usual sizes) from the radio's own drawing, assets/src/body.svg,
# centred on a square transparent page. The PNGs are committed; the build only installs them.
# Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
svg="$here/../assets/src/body.svg"
for size in 16 24 32 48 64 128 256 512; do
    height=$((size * 316 / 512))
    mkdir -p "$here/icons/$size"
    rsvg-convert -f png -w "$size" -h "$height" --page-width "$size" --page-height "$size" \
        --top $(((size - height) / 2)) -o "$here/icons/$size/org.tundrel.Tundrel.png" "$svg"
done
