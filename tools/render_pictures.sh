#!/usr/bin/env bash
# Renders the set-up drawings shown by the wizard from their SVG sources:
#   src/resources/roomsetup.svg      -> src/resources/roomsetup.png
#   src/resources/roomsetupcalib.svg -> src/resources/roomsetupcalib.png
# Each picture is 2282 x 2896 pixels, 8-bit RGBA (PNG colour type 6).
#
# Needs rsvg-convert (Debian package librsvg2-bin) and the DejaVu Sans font
# (fonts-dejavu-core).  ImageMagick's convert is used only if rsvg-convert
# ever writes something other than RGBA; optipng, if installed, shrinks the
# files without changing their colour type or bit depth.
set -euo pipefail

WIDTH=2282
HEIGHT=2896

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
resources="$here/../src/resources"

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "error: rsvg-convert not found (install the Debian package librsvg2-bin)" >&2
    exit 1
fi

# byte_at FILE OFFSET: one byte of FILE as a decimal number
byte_at() {
    od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '
}

# be32_at FILE OFFSET: a big-endian 32-bit number of FILE
be32_at() {
    local b0 b1 b2 b3
    read -r b0 b1 b2 b3 <<<"$(od -An -tu1 -j "$2" -N4 "$1")"
    echo $(( (b0 << 24) | (b1 << 16) | (b2 << 8) | b3 ))
}

for name in roomsetup roomsetupcalib; do
    svg="$resources/$name.svg"
    png="$resources/$name.png"
    tmp="$(mktemp "${TMPDIR:-/tmp}/$name.XXXXXX.png")"
    trap 'rm -f "$tmp"' EXIT

    rsvg-convert --width "$WIDTH" --height "$HEIGHT" --format png --output "$tmp" "$svg"

    # colour type lives at byte 25 of the file (inside IHDR): 6 = RGBA
    if [ "$(byte_at "$tmp" 25)" != "6" ]; then
        if ! command -v convert >/dev/null 2>&1; then
            echo "error: $name is not RGBA and ImageMagick's convert is missing" >&2
            exit 1
        fi
        convert "$tmp" "PNG32:$tmp.rgba.png"
        mv "$tmp.rgba.png" "$tmp"
    fi

    if command -v optipng >/dev/null 2>&1; then
        # -nc / -nb: keep RGBA and 8 bits per channel
        optipng -quiet -o4 -nc -nb -strip all "$tmp"
    fi

    width=$(be32_at "$tmp" 16)
    height=$(be32_at "$tmp" 20)
    depth=$(byte_at "$tmp" 24)
    colour=$(byte_at "$tmp" 25)
    if [ "$width" != "$WIDTH" ] || [ "$height" != "$HEIGHT" ] || [ "$depth" != "8" ] || [ "$colour" != "6" ]; then
        echo "error: $name.png came out ${width}x${height}, depth $depth, colour type $colour" >&2
        exit 1
    fi

    mv "$tmp" "$png"
    chmod 644 "$png"
    trap - EXIT
    echo "$png: ${width}x${height} RGBA, $(wc -c < "$png") bytes"
done
