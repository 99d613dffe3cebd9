#!/usr/bin/env bash
# Many pictures and resized giants: wall time, peak memory and exit status of quiltwell-join on
# rows of 4,000, 16,383 and 40,000 one-pixel PNGs (a row, --across, --piece-width), on a row of
# 40 large JPEGs (with the most threads the join ran) and on one 8000 x 65000 JPEG reduced or
# fitted into every format.
# Usage: bench/manypictures.sh [BUILD_DIR] [WORK_DIR]   (defaults: build, a fresh temporary folder)
# Needs: libjpeg-turbo-progs (cjpeg), time, python3.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-join-many.XXXXXX)}"
cli="$build/quiltwell-join"
mkdir -p "$work" && cd "$work"

measure() { # label, arguments...
    local label="$1"
    shift
    /usr/bin/time -f "| ${label//%/%%} | %e s | %M KiB | %x |" "$cli" "$@" 2>&1 >/dev/null |
        grep '^| ' || true
    rm -f out.* out-*.*
}

# The most threads the process ran, sampled from /proc every 20 ms.
most_threads() { # label, arguments...
    local label="$1" most=0 count pid
    shift
    "$cli" "$@" >/dev/null 2>&1 &
    pid=$!
    while count=$(ls "/proc/$pid/task" 2>/dev/null | wc -l) && [ "$count" -gt 0 ]; do
        [ "$count" -gt "$most" ] && most=$count
        sleep 0.02
    done
    wait "$pid" || true
    echo "| ${label}: most threads | $most |"
    rm -f out.* out-*.*
}

python3 - <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for c in range(7):
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    idat = zlib.compress(b"\0" + bytes((c * 30, 255 - c * 30, c * 10)))
    with open(f"p{c}.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
for n in (4000, 16383, 40000):
    with open(f"list{n}", "w") as f:
        f.write("\n".join(f"p{i % 7}.png" for i in range(n)) + "\n")
PY
# A smooth 8000 x 65000 photo-like gradient, made a row at a time.
python3 -c '
import sys
w, h = 8000, 65000
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h))
row = bytearray(w * 3)
for x in range(w):
    row[3 * x], row[3 * x + 2] = x * 255 // w, 255 - x * 255 // w
for y in range(h):
    if y % 1000 == 0:
        row[1::3] = bytes([y * 255 // h]) * w
    sys.stdout.buffer.write(row)
' | cjpeg -quality 85 >big.jpg
# 40 different 1600 x 1200 JPEGs: each takes more than 1 MiB decoded, so it is read in bands.
for i in $(seq 1 40); do
    python3 -c '
import sys
i, w, h = int(sys.argv[1]), 1600, 1200
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h))
for y in range(h):
    sys.stdout.buffer.write(bytes((i * 6, y * 255 // h, 200)) * w)
' "$i" | cjpeg -quality 85 >"large$i.jpg"
done

echo "| Workload | Wall | Peak memory | Exit |"
echo "|---|---|---|---|"
for n in 4000 16383; do
    measure "row of $n one-pixel PNGs into PNG" -o out.png --from "list$n"
done
measure "40000 one-pixel PNGs, --across 40000, into PNG" --across 40000 -o out.png --from list40000
measure "40000 one-pixel PNGs, --piece-width 100000, into PNG" --piece-width 100000 -o out.png \
    --from list40000
measure "row of 40 large JPEGs into PNG" --piece-width 64000 -o out.png large*.jpg
most_threads "row of 40 large JPEGs into PNG" --piece-width 64000 -o out.png large*.jpg
for format in png jpg tif bmp; do
    measure "8000 x 65000 JPEG at --reduce 90 into $format" --reduce 90 -o "out.$format" big.jpg
done
measure "8000 x 65000 JPEG at --fit 7000 --vertical into png" --fit 7000 --vertical -o out.png big.jpg
