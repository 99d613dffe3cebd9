#!/usr/bin/env bash
# Grid benchmark: the 24 photos of bench/run.sh in a 6 x 4 grid, 16 px apart, centred, every photo
# at the smallest photo's height, into a JPEG at quality 92, against vips (vips thumbnail to the
# common height, then arrayjoin) and ImageMagick's montage at the same height. Wall time and peak
# memory, best of RUNS (default 3).
# Usage: bench/grid.sh [BUILD_DIR] [WORK_DIR]
# Needs: lomiri-wallpapers-16.04 lomiri-wallpapers-20.04, libvips-tools, imagemagick, time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-grid-bench.XXXXXX)}"
cli="$build/quiltwell-join"
runs="${RUNS:-3}"
mkdir -p "$work/out" "$work/thumbs" "$work/policy"

# Debian's ImageMagick policy would refuse these sizes; the peers get room to show what they can.
cat > "$work/policy/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="16GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH="$work/policy"

mapfile -t photos < <(dpkg -L lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 2>/dev/null |
    grep -iE '\.jpe?g$' | sort -u)
[ ${#photos[@]} -gt 0 ] || { echo "install lomiri-wallpapers-16.04 and -20.04" >&2; exit 2; }
files=()
for i in $(seq 0 23); do files+=("${photos[i % ${#photos[@]}]}"); done
height=$(for f in "${files[@]}"; do vipsheader -f height "$f"; done | sort -n | head -1)
cat "${files[@]}" > /dev/null # warm the page cache

best() { # command...: the best of $runs runs as "seconds peak-MiB"
    local log="$work/time.log" result="" i
    for i in $(seq "$runs"); do
        rm -rf "$work/out" "$work/thumbs" && mkdir -p "$work/out" "$work/thumbs"
        if ! /usr/bin/time -f '%e %M' -o "$log" "$@" >/dev/null 2>"$work/err.log"; then
            echo "failed ($(head -c 80 "$work/err.log" | tr '\n' ' '))"; return
        fi
        result+="$(cat "$log")"$'\n'
    done
    grep . <<<"$result" | sort -n | head -1 | awk '{ printf "%.2f s %5.0f MiB", $1, $2 / 1024 }'
}

# vips as a script of its own, so that /usr/bin/time measures its processes together.
vips_grid='work=$1 height=$2; shift 2; list=(); i=0
for f; do vips thumbnail "$f" "$work/thumbs/t$i.v" 100000 --height "$height"
    list+=("$work/thumbs/t$i.v"); i=$((i + 1)); done
vips arrayjoin "${list[*]}" "$work/out/grid.jpg[Q=92]" --across 6 --shim 16 \
    --halign centre --valign centre --background "240 240 240"'

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), common height $height, best of $runs"
printf '  %-14s %s\n' quiltwell-join "$(best "$cli" --across 6 --gap 16 --align centre --fit \
    --quality 92 -o "$work/out/grid.jpg" "${files[@]}")"
"$cli" --plan --across 6 --gap 16 --align centre --fit -o "$work/out/grid.jpg" "${files[@]}" |
    sed 's/^/  plan: /'
printf '  %-14s %s\n' vips "$(best bash -c "$vips_grid" _ "$work" "$height" "${files[@]}")"
printf '  %-14s %s\n' montage "$(best montage -tile 6x -geometry "x$height+8+8" -background '#F0F0F0' \
    -quality 92 -sampling-factor 2x2 "${files[@]}" "$work/out/grid.jpg")"
