#!/usr/bin/env bash
# Planned against measured peak memory, one workload a row: what `quiltwell-join --plan` promises
# and the largest resident size the join then reaches (GNU time's "Maximum resident set size").
# Usage: bench/memory.sh BUILD_DIR [SIDE]   (SIDE: the pictures' side in pixels, default 6000)
# Prints a Markdown table; bench/RESULTS-memory.md holds the last one.
set -euo pipefail

bench=$(dirname "$(realpath "$0")")
build=$(realpath "${1:?usage: memory.sh BUILD_DIR [SIDE]}")
side=${2:-6000}
join="$build/quiltwell-join"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ImageMagick's policy would refuse pictures this large.
source "$bench/common.sh"
permissive_magick_policy "$work/policy"

# One camera-like picture (smooth areas and detail), in every format a row needs.
convert -seed 3 -size $((side / 8))x$((side / 8)) plasma: -resize "${side}x${side}!" \
    -attenuate 0.3 +noise Gaussian -depth 8 src.png
convert src.png -quality 90 base.jpg
convert src.png -quality 90 -interlace JPEG prog.jpg
cp base.jpg turned.jpg
python3 - turned.jpg <<'PY'
import struct, sys
# An EXIF block saying "turn a quarter clockwise" (6) right after the start of image.
path = sys.argv[1]
data = open(path, "rb").read()
tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1) + struct.pack("<HHII", 0x112, 3, 1, 6) + b"\0\0\0\0"
app1 = b"Exif\0\0" + tiff
open(path, "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
PY
convert src.png -type truecolor BMP3:plain.bmp
convert src.png -colors 200 -compress RLE BMP3:rle.bmp
convert src.png png:plain.png
convert src.png -depth 16 png:deep.png
convert src.png -depth 8 -compress zip tiff:rgb8.tif
convert src.png -depth 16 -compress zip tiff:rgb16.tif
convert src.png -depth 16 -interlace plane -compress zip tiff:planar16.tif
cwebp -quiet -q 90 src.png -o pic.webp
heif-enc -q 60 src.png -o pic.heic >/dev/null
convert src.png -colors 256 gif:pic.gif

row() {
    local name=$1
    shift
    local planned measured ratio
    planned=$("$join" --plan "$@" | sed -n 's/^estimated peak memory: \([0-9]*\) MiB$/\1/p')
    /usr/bin/time -v "$join" "$@" 2> time.txt >/dev/null || { echo "| $name | failed | | |"; return; }
    measured=$(($(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt) / 1024))
    ratio=$(awk -v p="$planned" -v m="$measured" 'BEGIN { printf "%.2f", p / m }')
    echo "| $name | $planned | $measured | $ratio |"
    rm -f out.*
}

echo "Pictures ${side} x ${side}; planned: \`--plan\`'s peak; measured: maximum resident set size."
echo
echo "| Workload | Planned MiB | Measured MiB | Planned / measured |"
echo "|---|---|---|---|"
row "JPEG baseline, 2 across, into JPEG" -o out.jpg base.jpg base.jpg
row "JPEG baseline, 2 across, --reduce 50, into PNG" --reduce 50 -o out.png base.jpg base.jpg
row "JPEG progressive, 2 across, into JPEG" -o out.jpg prog.jpg prog.jpg
row "JPEG progressive, 2 across, --reduce 25, into JPEG" --reduce 25 -o out.jpg prog.jpg prog.jpg
row "JPEG turned by EXIF, 2 across, into JPEG" -o out.jpg turned.jpg turned.jpg
row "BMP 24-bit, 2 across, into BMP" -o out.bmp plain.bmp plain.bmp
row "BMP RLE8, 2 across, into JPEG" -o out.jpg rle.bmp rle.bmp
row "PNG 8-bit, 2 across, into PNG" -o out.png plain.png plain.png
row "PNG 16-bit, 1, into PNG" -o out.png deep.png
row "TIFF 8-bit RGB, 2 across, into TIFF" -o out.tif rgb8.tif rgb8.tif
row "TIFF 16-bit RGB, 2 across, into JPEG" -o out.jpg rgb16.tif rgb16.tif
row "TIFF 16-bit planar, 2 across, into JPEG" -o out.jpg planar16.tif planar16.tif
row "WebP, 2 across, into JPEG" -o out.jpg pic.webp pic.webp
row "HEIC, 2 across, into JPEG" -o out.jpg pic.heic pic.heic
row "GIF, 2 across, into PNG" -o out.png pic.gif pic.gif
row "Mixed: JPEG, PNG, TIFF, HEIC, 4 across, into BMP" -o out.bmp base.jpg plain.png rgb16.tif pic.heic
