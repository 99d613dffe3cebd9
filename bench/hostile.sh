#!/usr/bin/env bash
# Hostile and large inputs: wall time, peak memory and exit status of quiltwell-join on the seed
# corpus's crash, hang and memory cases, a real 524,162 x 23 BMP, a pipe, three 8000 x 20000 JPEGs
# reduced, and 50 good JPEGs beside 50 truncated BMPs or JPEGs.
# Usage: bench/hostile.sh [BUILD_DIR] [WORK_DIR]   (defaults: build, a fresh temporary folder)
# Needs: libjpeg-turbo-progs (cjpeg), time, python3.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-join-hostile.XXXXXX)}"
cli="$build/quiltwell-join"
corpus="$repo/tests/fuzz/corpus"
mkdir -p "$work" && cd "$work"

measure() { # label, arguments...
    local label="$1"
    shift
    # The picture failures are expected (exit 1); only the figures matter here.
    /usr/bin/time -f "| ${label//%/%%} | %e s | %M KiB | %x |" "$cli" -o out.bmp "$@" 2>&1 \
        >/dev/null | grep '^| ' || true
    rm -f out.bmp
}

python3 - <<'PY'
import struct, subprocess
w, h = 524162, 23
stride = (w * 3 + 3) // 4 * 4
with open("wide-524162x23.bmp", "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0))
    row = bytes((i * 7) & 255 for i in range(stride))
    for _ in range(h):
        f.write(row)
w, h = 8000, 20000
row = bytes((x * 7 + x // 50) & 255 for x in range(w * 3))
ppm = b"P6 %d %d 255\n" % (w, h) + b"".join(row[(y // 7) % 100 * 3:] + row[:(y // 7) % 100 * 3]
                                           for y in range(h))
open("big.jpg", "wb").write(subprocess.run(["cjpeg", "-quality", "85"], input=ppm,
                                           capture_output=True, check=True).stdout)
w, h = 640, 480
ppm = b"P6 %d %d 255\n" % (w, h) + bytes(((i * 7) ^ (i >> 9)) & 255 for i in range(w * h * 3))
good = subprocess.run(["cjpeg", "-quality", "85"], input=ppm, capture_output=True,
                      check=True).stdout
stride = (w * 3 + 3) // 4 * 4
bmp = b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54) + \
    struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0) + \
    bytes(stride * h)
for i in range(50):
    open("good%02d.jpg" % i, "wb").write(good)
    open("cut%02d.jpg" % i, "wb").write(good[:len(good) * 6 // 10])
    open("cut%02d.bmp" % i, "wb").write(bmp[:len(bmp) * 6 // 10])
PY
rm -f pipe.jpg && mkfifo pipe.jpg
for i in $(seq -w 0 49); do printf 'good%s.jpg\ncut%s.bmp\n' "$i" "$i"; done > with-bmps.txt
for i in $(seq -w 0 49); do printf 'good%s.jpg\ncut%s.jpg\n' "$i" "$i"; done > with-jpegs.txt

echo "| Input | Wall | Peak memory | Exit |"
echo "|---|---|---|---|"
for seed in "$corpus"/crash-* "$corpus"/hang-* "$corpus"/memory-* "$corpus"/found-*; do
    measure "$(basename "$seed") at 50 %" --vertical --reduce 50 "$seed"
done
measure "wide-524162x23.bmp at 50 %" --vertical --reduce 50 wide-524162x23.bmp
measure "a pipe named pipe.jpg" pipe.jpg
for pct in 50 90; do
    measure "3 x 8000 x 20000 JPEG at $pct %" --vertical --reduce "$pct" big.jpg big.jpg big.jpg
done
measure "50 good JPEGs" --vertical good*.jpg
measure "50 good + 50 truncated BMPs" --vertical --from with-bmps.txt
measure "50 good + 50 truncated JPEGs" --vertical --from with-jpegs.txt
