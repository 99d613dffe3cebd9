#!/usr/bin/env bash
# Writer benchmark: each output format's writer on one large picture, six camera photos one above
# the other (6000 x 22173, 399 MB of pixels), with wall time, output size and the memory the
# writer adds; best of 3 (zlib's default level for PNG, which is slow, once). The JPEG encode bound beside it: cjpeg (quality 92, 4:2:0) on the two
# halves of the same picture at once, one per core, from PPM in the page cache.
# Usage: bench/formats.sh [BUILD_DIR] [WORK_DIR]   (defaults: build, a fresh temporary folder)
# Needs: lomiri-wallpapers-20.04 (the photos), libjpeg-turbo-progs. The build tree must be built.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-formats-bench.XXXXXX)}"
runs=3
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

photos=(/usr/share/backgrounds/Painting-Colors_by__herobrine7gamer.jpg
        /usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg)
for p in "${photos[@]}"; do
    [ -f "$p" ] || { echo "install lomiri-wallpapers-20.04" >&2; exit 2; }
done
command -v cjpeg >/dev/null || { echo "install libjpeg-turbo-progs" >&2; exit 2; }

bench_build="$build/bench-writers"
cmake -S "$repo/bench/writers" -B "$bench_build" -G Ninja -DQUILTWELL_BUILD="$build" >/dev/null
cmake --build "$bench_build" >/dev/null
bench="$bench_build/writerbench"

# Prints the fastest of the runs' lines (the time is the fifth field).
best() {
    for _ in $(seq $runs); do "$@"; done | sort -k5,5n | head -1
}

echo "format  width x height   wall          output    writer's own memory"
best "$bench" bmp "$work/out.bmp" 6 "${photos[@]}"
best "$bench" jpg "$work/out.jpg" 6 "${photos[@]}"
printf '(4:4:4) '; best "$bench" jpg "$work/out.jpg" 6 "${photos[@]}" --444
printf '(1 core) '; best taskset -c 0 "$bench" jpg "$work/out.jpg" 6 "${photos[@]}"
best "$bench" png "$work/out.png" 6 "${photos[@]}"
# zlib's default level, what most tools write; slow, so one run.
printf '(level 6) '; "$bench" png "$work/out.png" 6 "${photos[@]}" --compression 6
best "$bench" tif "$work/out.tif" 6 "${photos[@]}"
printf '(stored) '; best "$bench" tif "$work/out.tif" 6 "${photos[@]}" --compression 0
rm -f "$work"/out.*

"$bench" --halves "$work" 6 "${photos[@]}"
cat "$work/top.ppm" "$work/bottom.ppm" >/dev/null # into the page cache
bound=()
for _ in $(seq $runs); do
    start=$(date +%s%N)
    cjpeg -quality 92 "$work/top.ppm" >"$work/top.jpg" &
    cjpeg -quality 92 "$work/bottom.ppm" >"$work/bottom.jpg"
    wait
    bound+=($(( ($(date +%s%N) - start) / 1000000 )))
done
printf 'JPEG encode bound, cjpeg on both halves at once: %s ms (best of %d)\n' \
    "$(printf '%s\n' "${bound[@]}" | sort -n | head -1)" $runs
rm -f "$work"/top.* "$work"/bottom.*
