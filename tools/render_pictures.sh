#!/usr/bin/env bash
# Renders the pictures kept in src/resources/ from their SVG sources:
#   roomsetup.svg      -> roomsetup.png       the set-up drawings the wizard
#   roomsetupcalib.svg -> roomsetupcalib.png  shows, 2282 x 2896 pixels
#   appicon-16.svg     -> appicon-16.png      the app's icon: the Windows
#   appicon.svg        -> appicon-<N>.png     executable and installer, the
#                                             Linux desktop (N = 24 ... 256)
# Every PNG is 8-bit RGBA (PNG colour type 6).
#
# Needs rsvg-convert (Debian package librsvg2-bin) and the DejaVu Sans font
# (fonts-dejavu-core).  ImageMagick's convert is used only if rsvg-convert
# ever writes something other than RGBA; optipng, if installed, shrinks the
# files without changing their colour type or bit depth.
set -euo pipefail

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

# render SVG PNG WIDTH HEIGHT
render() {
    local svg="$resources/$1" png="$resources/$2" want_width=$3 want_height=$4
    local tmp
    tmp="$(mktemp "${TMPDIR:-/tmp}/picture.XXXXXX.png")"
    trap 'rm -f "$tmp"' EXIT

    rsvg-convert --width "$want_width" --height "$want_height" --format png --output "$tmp" "$svg"

    # colour type lives at byte 25 of the file (inside IHDR): 6 = RGBA
    if [ "$(byte_at "$tmp" 25)" != "6" ]; then
        if ! command -v convert >/dev/null 2>&1; then
            echo "error: $2 is not RGBA and ImageMagick's convert is missing" >&2
            exit 1
        fi
        convert "$tmp" "PNG32:$tmp.rgba.png"
        mv "$tmp.rgba.png" "$tmp"
    fi

    if command -v optipng >/dev/null 2>&1; then
        # -nc / -nb: keep RGBA and 8 bits per channel
        optipng -quiet -o4 -nc -nb -strip all "$tmp"
    fi

    local width height depth colour
    width=$(be32_at "$tmp" 16)
    height=$(be32_at "$tmp" 20)
    depth=$(byte_at "$tmp" 24)
    colour=$(byte_at "$tmp" 25)
    if [ "$width" != "$want_width" ] || [ "$height" != "$want_height" ] || [ "$depth" != "8" ] || [ "$colour" != "6" ]; then
        echo "error: $2 came out ${width}x${height}, depth $depth, colour type $colour" >&2
        exit 1
    fi

    mv "$tmp" "$png"
    chmod 644 "$png"
    trap - EXIT
    echo "$png: ${width}x${height} RGBA, $(wc -c < "$png") bytes"
}

for name in roomsetup roomsetupcalib; do
    render "$name.svg" "$name.png" 2282 2896
done

# The icon: 16 pixels from a drawing of its own, 24 to 256 for the Linux
# desktops' icon theme. JUCE makes the Windows icon of the 16 and the 256.
render appicon-16.svg appicon-16.png 16 16
for size in 24 32 48 64 128 256; do
    render appicon.svg "appicon-$size.png" "$size" "$size"
done
