#!/usr/bin/env bash
# Lossless joins of turned JPEGs: the twelve camera-like 4032 x 3024 photos of bench/lossless.sh
# tagged with EXIF orientation 6 (a quarter turn) and 3 (half a turn), each in a row and in a
# column. Prints wall time and peak memory (best of $RUNS, default 3) beside --plan's estimate and
# the load average, for this build and, when BEFORE names another quiltwell-join, for that one
# run alternately with it; then checks that one joined turned photo decodes to the pixels of
# jpegtran's exact turn of it.
# Usage: [BEFORE=/path/to/old/quiltwell-join] bench/turned.sh [BUILD_DIR] [WORK_DIR]
# Needs: libjpeg-turbo-progs, python3-pil, libimage-exiftool-perl, time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-turned.XXXXXX)}"
runs="${RUNS:-3}"
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
cli="$build/quiltwell-join"
python="${PYTHON:-/usr/bin/python3}"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work" && cd "$work"

make_camera_photos "$python"
cams=(cam*.jpg)
for orientation in 6 3; do
    mkdir -p "turned$orientation"
    for p in "${cams[@]}"; do
        [ -f "turned$orientation/$p" ] ||
            exiftool -q -o "turned$orientation/$p" -Orientation#="$orientation" "$p"
    done
done
cat ./*.jpg turned*/*.jpg > /dev/null

# The estimate --plan gives, in MiB.
planned() { "$cli" --plan "$@" | awk '/^estimated peak memory/ { print $4 }'; }
TABLE_WIDTH=34
rounds="$runs"
runs=1 # each round one run of each, so that before and now see the same load
for orientation in 6 3; do
    turned=("${cams[@]/#/turned$orientation/}")
    for layout in row column; do
        options=(--piece-width 65500)
        [ "$layout" = column ] && options=(--vertical)
        echo "orientation $orientation, $layout of twelve (--plan: $(planned "${options[@]}" \
            -o out.jpg "${turned[@]}") MiB):"
        for _ in $(seq "$rounds"); do
            if [ -n "${BEFORE:-}" ]; then
                row "  before" "$BEFORE" "${options[@]}" -o before.jpg "${turned[@]}"
            fi
            row "  now" "$cli" "${options[@]}" -o out.jpg "${turned[@]}"
        done
    done
done

# One turned photo joined alone against jpegtran's exact turn of it, both decoded by djpeg.
for orientation in 6 3; do
    "$cli" -o one.jpg "turned$orientation/cam00.jpg"
    case $orientation in 6) turn=(-rotate 90) ;; 3) turn=(-rotate 180) ;; esac
    jpegtran -copy none -perfect "${turn[@]}" -outfile turn.jpg cam00.jpg
    if cmp -s <(djpeg one.jpg) <(djpeg turn.jpg); then same=yes; else same=NO; fi
    echo "orientation $orientation: pixels identical to jpegtran ${turn[*]}: $same"
done
rm -f out.jpg before.jpg one.jpg turn.jpg
