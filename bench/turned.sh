#!/usr/bin/env bash
# Lossless joins of turned JPEGs: the twelve camera-like 4032 x 3024 photos of bench/lossless.sh
# tagged with EXIF orientation 6 (a quarter turn) and 3 (half a turn), each in a row and in a
# column. Prints wall time, CPU time and peak memory of $RUNS runs (default 3) beside --plan's
# estimate and the load average, for this build and, when BEFORE names another quiltwell-join,
# for that one run alternately with it; then checks that one joined turned photo decodes to the
# pixels of jpegtran's exact turn of it, and (with BEFORE) that damaged ones end as before.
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
# One run: wall time, CPU time (user + system), peak memory, and the load beside them. Each
# round runs before and now once each, so that both see the same load.
measure() {
    printf "  %-8s %s   (load %s)\n" "$1" "$(shift; /usr/bin/time -f '%e %U %S %M' "$@" 2>&1 \
        >/dev/null | tail -1 | awk '{ printf "%.2f s, CPU %.2f s, %4.0f MiB", $1, $2 + $3,
        $4 / 1024 }')" "$(load)"
}
for orientation in 6 3; do
    turned=("${cams[@]/#/turned$orientation/}")
    for layout in row column; do
        options=(--piece-width 65500)
        [ "$layout" = column ] && options=(--vertical)
        echo "orientation $orientation, $layout of twelve (--plan: $(planned "${options[@]}" \
            -o out.jpg "${turned[@]}") MiB):"
        for _ in $(seq "$runs"); do
            if [ -n "${BEFORE:-}" ]; then
                measure before "$BEFORE" "${options[@]}" -o before.jpg "${turned[@]}"
            fi
            measure now "$cli" "${options[@]}" -o out.jpg "${turned[@]}"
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
# With BEFORE (which read turned pictures through libjpeg): small turned photos with a few bytes
# of their coded data changed at random, joined by both; each must end the same way (the same
# exit status and messages, the same output bytes).
if [ -n "${BEFORE:-}" ]; then
    mkdir -p damaged && cd damaged
    "$python" - <<'PY'
import random
from PIL import Image
random.seed(5)
Image.effect_noise((200, 120), 60).convert("RGB").save("noise.ppm")
PY
    cjpeg -quality 90 -restart 2B -outfile restarts.jpg noise.ppm
    cjpeg -quality 90 -outfile plain.jpg noise.ppm
    exiftool -q -overwrite_original -Orientation#=6 restarts.jpg plain.jpg
    "$python" - <<'PY'
import random
random.seed(5)
for name in ("restarts", "plain"):
    d = open(name + ".jpg", "rb").read()
    sos = d.find(b"\xff\xda")
    start, end = sos + 2 + (d[sos + 2] << 8 | d[sos + 3]), d.rfind(b"\xff\xd9")
    for k in range(40):
        e = bytearray(d)
        for _ in range(random.randint(1, 6)):
            e[random.randrange(start, end)] = random.choice([0, 0xFF, random.randrange(256)])
        open("%s%02d.jpg" % (name, k), "wb").write(bytes(e))
PY
    same=0 differ=0 failed=0
    for f in restarts??.jpg plain??.jpg; do
        "$BEFORE" -o a.jpg "$f" > /dev/null 2> a.txt && ra=0 || ra=$?
        "$cli" -o b.jpg "$f" > /dev/null 2> b.txt && rb=0 || rb=$?
        [ "$rb" != 0 ] && failed=$((failed + 1))
        if [ "$ra" = "$rb" ] && cmp -s a.txt b.txt && { [ "$ra" != 0 ] || cmp -s a.jpg b.jpg; }; then
            same=$((same + 1))
        else
            differ=$((differ + 1)); echo "  $f: before $ra, now $rb"
        fi
        rm -f a.jpg b.jpg
    done
    echo "damaged turned photos: $same end as before ($failed of them refused), $differ differ"
    cd ..
fi
rm -f out.jpg before.jpg one.jpg turn.jpg
