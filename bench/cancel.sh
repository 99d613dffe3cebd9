#!/usr/bin/env bash
# How fast quiltwell-join ends on SIGINT in the middle of long decodes: a progressive JPEG
# (libjpeg's progress monitor), and HEIF, GIF and WebP pictures, whose libraries cannot stop
# and are left to end on their own threads. For each: the time a whole join takes, the time from
# the signal to the end of the process, its exit status and what it left in the output folder.
# Usage: bench/cancel.sh [BUILD_DIR] [WORK_DIR]   (defaults: build, a fresh temporary folder)
# Needs: ImageMagick, cjpeg, heif-enc, cwebp, python3.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-join-cancel.XXXXXX)}"
cli="$build/quiltwell-join"
mkdir -p "$work" && cd "$work"

convert -size 6000x6000 xc: +noise Random -depth 8 ppm:- | cjpeg -progressive >progressive.jpg
convert -size 6000x6000 plasma: -depth 8 s.png && heif-enc -q 30 s.png -o plasma.heic >/dev/null
convert -size 7000x7000 pattern:checkerboard GIF:checkers.gif
convert -size 7000x7000 pattern:checkerboard c.png && cwebp -quiet -lossless -z 0 c.png -o checkers.webp

echo "| Input | Whole join | Signal to end | Exit | Left in the folder |"
echo "|---|---|---|---|---|"
for picture in progressive.jpg plasma.heic checkers.gif checkers.webp; do
    rm -rf out && mkdir out
    start=$(date +%s.%N)
    "$cli" --quiet -o out/joined.bmp "$picture" >/dev/null 2>&1 || true
    whole=$(python3 -c "import time; print('%.2f' % (time.time() - $start))")
    rm -rf out && mkdir out
    "$cli" --quiet -o out/joined.bmp "$picture" >/dev/null 2>&1 &
    pid=$!
    sleep 0.3
    signalled=$(date +%s.%N)
    kill -INT "$pid"
    status=0
    wait "$pid" || status=$?
    ended=$(python3 -c "import time; print('%.3f' % (time.time() - $signalled))")
    left=$(ls -A out | wc -l)
    echo "| $picture | $whole s | $ended s | $status | $left files |"
done
