#!/usr/bin/env bash
# Lossless JPEG joins against the peers writing JPEG: twelve camera-like 4032 x 3024 JPEGs (one
# encoder, cjpeg at quality 92, so one set of tables) in a column and in a row, and thirty
# 1600 x 1200 photos in a column that must be decoded and encoded (every other one at quality 85,
# so their tables differ). Prints wall time and peak memory, best of $RUNS (default 3), with the
# load average beside each figure; then checks the lossless column's pixels against djpeg of the
# originals away from the seams.
# Usage: bench/lossless.sh [BUILD_DIR] [WORK_DIR]
# Needs: libjpeg-turbo-progs, python3-pil, libvips-tools, libimage-exiftool-perl, time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-lossless.XXXXXX)}"
runs="${RUNS:-3}"
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
cli="$build/quiltwell-join"
# Debian's own Python, which python3-pil serves.
python="${PYTHON:-/usr/bin/python3}"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work" && cd "$work"

make_camera_photos "$python"
cams=(cam*.jpg); smalls=(small*.jpg)
cat ./*.jpg > /dev/null

# The most threads the process had at once, sampled every few milliseconds over one run.
peak_threads() {
    "$@" > /dev/null 2>&1 &
    local pid=$! most=0 now
    while now=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null); do
        [ -n "$now" ] && [ "$now" -gt "$most" ] && most=$now
        sleep 0.005
    done
    wait "$pid" || true
    echo "$most"
}


echo "twelve 4032 x 3024 (${#cams[@]} files, $(du -ch "${cams[@]}" | tail -1 | cut -f1)), column:"
"$cli" --plan --vertical -o col.jpg "${cams[@]}" | grep '^path'
row "quiltwell-join --vertical (lossless)" "$cli" --vertical -o col.jpg "${cams[@]}"
row "vips arrayjoin --across 1" vips arrayjoin "${cams[*]}" vcol.jpg[Q=92] --across 1
row "Pillow" "$python" "$repo/bench/pillow_join.py" --vertical pcol.jpg "${cams[@]}"
echo "the same, in a row:"
"$cli" --plan --piece-width 65500 -o row.jpg "${cams[@]}" | grep '^path'
row "quiltwell-join" "$cli" --piece-width 65500 -o row.jpg "${cams[@]}"
echo "  threads at most: $(peak_threads "$cli" --piece-width 65500 -o row.jpg "${cams[@]}")"
row "vips arrayjoin" vips arrayjoin "${cams[*]}" vrow.jpg[Q=92]
row "Pillow" "$python" "$repo/bench/pillow_join.py" prow.jpg "${cams[@]}"
# The same photos tagged to be turned a quarter (EXIF orientation 6): their blocks are
# transposed and mirrored, each picture read from an index of its scan (bench/turned.sh has more).
mkdir -p turned
for p in "${cams[@]}"; do
    [ -f "turned/$p" ] || exiftool -q -o "turned/$p" -Orientation#=6 "$p"
done
turned=("${cams[@]/#/turned/}")
echo "the same turned by EXIF orientation 6, in a row and in a column:"
"$cli" --plan --piece-width 65500 -o row.jpg "${turned[@]}" | grep -E '^(path|estimated)'
row "quiltwell-join (row)" "$cli" --piece-width 65500 -o row.jpg "${turned[@]}"
row "quiltwell-join --vertical" "$cli" --vertical -o col.jpg "${turned[@]}"
echo "thirty 1600 x 1200 (qualities 92 and 85), column:"
"$cli" --plan --vertical -o small.jpg "${smalls[@]}" | grep '^path'
row "quiltwell-join --vertical" "$cli" --vertical -o small.jpg "${smalls[@]}"
row "vips arrayjoin --across 1" vips arrayjoin "${smalls[*]}" vsmall.jpg[Q=92] --across 1
row "Pillow" "$python" "$repo/bench/pillow_join.py" --vertical psmall.jpg "${smalls[@]}"

# Pixels of the lossless column and row against each original's own decode, but for the row or
# column on either side of an inner seam, where 4:2:0 colour is interpolated across it.
"$cli" --vertical -o col.jpg "${cams[@]}"
"$cli" --piece-width 65500 -o row.jpg "${cams[@]}"
for joined in col row; do
    djpeg -outfile "$joined.ppm" "$joined.jpg"
    "$python" - "$joined" "${cams[@]}" <<'PY'
import subprocess, sys
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
name, paths = sys.argv[1], sys.argv[2:]
joined = Image.open(name + ".ppm")
at, bad = 0, 0
for i, path in enumerate(paths):
    subprocess.run(["djpeg", "-outfile", "one.ppm", path], check=True)
    one = Image.open("one.ppm")
    w, h = one.size
    length = h if name == "col" else w
    first = 1 if i > 0 else 0
    last = length - 1 if i + 1 < len(paths) else length
    if name == "col":
        mine, theirs = (0, first, w, last), (0, at + first, w, at + last)
    else:
        mine, theirs = (first, 0, last, h), (at + first, 0, at + last, h)
    if one.crop(mine).tobytes() != joined.crop(theirs).tobytes():
        bad += 1
    at += length
print("%s: pixels away from the seams identical to djpeg of each original: %s"
      % (name, "yes" if bad == 0 else "NO, %d pictures differ" % bad))
PY
done
rm -f ./*.ppm ./*col.jpg ./*row.jpg ./*small.jpg turned/row.jpg turned/col.jpg
