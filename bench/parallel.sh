#!/usr/bin/env bash
# PNG and TIFF written on every core: six camera-like 4032 x 3024 JPEGs (those bench/lossless.sh
# makes) one above the other, 4032 x 18144, as PNG at level 1 against vips writing the same join
# as PNG at compression 1, and as TIFF with deflate against the writers before this change
# (BEFORE=path/to/an/older/quiltwell-join, and BASE=another to compare the PNG with).
# Each of $RUNS rounds (default 3) runs every command once, one after the other, so that a busy
# spell of the shared machine falls on all of them alike. Prints each command's best wall time
# with the CPU time (user + system) and load average of that run, and the range of the rounds.
# Usage: bench/parallel.sh [BUILD_DIR] [WORK_DIR]   Needs: libvips-tools, libtiff-tools, time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-lossless.XXXXXX)}"
runs="${RUNS:-3}"
cli="$build/quiltwell-join"
export QT_QPA_PLATFORM=offscreen
[ -f "$work/cam05.jpg" ] || "$repo/bench/lossless.sh" "$build" "$work" >/dev/null
cd "$work"
six=(cam0[0-5].jpg)
cat "${six[@]}" > /dev/null

labels=() commands=()
add() { labels+=("$1"); commands+=("$2"); }
add "quiltwell-join PNG level 1" "$cli --vertical -o par.png ${six[*]}"
[ -n "${BASE:-}" ] && add "base: PNG level 1" "$BASE --vertical -o base.png ${six[*]}"
add "vips arrayjoin PNG compression 1" "vips arrayjoin '${six[*]}' vips.png[compression=1] --across 1"
add "quiltwell-join TIFF deflate level 1" "$cli --vertical -o par.tif ${six[*]}"
[ -n "${BEFORE:-}" ] && add "before: TIFF deflate level 1" "$BEFORE --vertical -o before.tif ${six[*]}"

times="$(mktemp)"
trap 'rm -f "$times"' EXIT
for round in $(seq "$runs"); do
    for i in "${!commands[@]}"; do
        load=$(cut -d' ' -f1 /proc/loadavg)
        # shellcheck disable=SC2086 # the command line is split as written
        line=$(eval /usr/bin/time -f "'%e %U %S %M'" ${commands[$i]} 2>&1 >/dev/null | tail -1)
        echo "$i $round $line $load" >> "$times"
    done
done
for i in "${!commands[@]}"; do
    awk -v i="$i" -v label="${labels[$i]}" '$1 == i {
            if (best == "" || $3 < best) { best = $3; cpu = $4 + $5; mem = $6; load = $7 }
            if (low == "" || $3 < low) low = $3
            if ($3 > high) high = $3
        }
        END { printf "%-38s %.2f s, CPU %.2f s, %4.0f MiB (load %s); rounds %.2f to %.2f s\n",
                     label, best, cpu, mem / 1024, load, low, high }' "$times"
done
echo "    PNG $(stat -c %s par.png) bytes, TIFF $(stat -c %s par.tif) bytes"
# Read back exact: the same pixels whichever way they were compressed, and the same as before.
if [ -n "${BEFORE:-}" ]; then
    tiffcmp before.tif par.tif > /dev/null && same=yes || same=NO
    echo "TIFF pixels as before's (tiffcmp): $same"
fi
python3_=${PYTHON:-/usr/bin/python3}
"$python3_" - <<'PY'
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
a = Image.open("par.png").convert("RGB").tobytes()
b = Image.open("par.tif").convert("RGB").tobytes()
print("PNG and TIFF read back alike by Pillow:", "yes" if a == b else "NO")
PY
rm -f ./*.png ./*.tif ./*.v
