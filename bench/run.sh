#!/usr/bin/env bash
# Joining benchmark: quiltwell-join against vips, ImageMagick, GraphicsMagick and Pillow on the
# same camera photos, all writing the same format (a 24-bit BMP, JPEG at quality 92 and 4:2:0, or
# PNG), with wall time, peak memory and output size side by side, and the machine's bound for
# each workload: libjpeg-turbo decoding the inputs on two cores (djpeg in two parallel loops),
# then writing the output: its bytes (dd) for BMP, cjpeg encoding it from PPM in two halves at
# once for JPEG. PNG has no bound.
# Usage: bench/run.sh [BUILD_DIR] [WORK_DIR]   (defaults: build, a fresh temporary folder)
# FORMATS (default "bmp jpg png") and WORKLOADS (default all: "across down six small mixed
# reduced") pick what is run.
# Needs: lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 (the photos), libvips-tools,
# graphicsmagick, imagemagick, python3-pil, libjpeg-turbo-progs, time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
. "$repo/bench/common.sh"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-join-bench.XXXXXX)}"
cli="$build/quiltwell-join"
im=/usr/bin/convert-im6.q16
python=/usr/bin/python3
mkdir -p "$work/in" "$work/out" "$work/policy"

permissive_magick_policy "$work/policy"

find_photos

# --- Workloads (made once, not timed) ---------------------------------------------------------
twentyfour=()
for i in $(seq 0 23); do twentyfour+=("${photos[i % ${#photos[@]}]}"); done

big=""
for p in "${photos[@]}"; do
    [ "$(identify -format '%wx%h' "$p")" = 6000x4000 ] && big="$p" && break
done
if [ -z "$big" ]; then
    big="$work/in/6000x4000.jpg"
    vips thumbnail "${photos[0]}" "$big" 6000 --height 4000 --size force
fi
six=()
for i in 1 2 3 4 5 6; do cp "$big" "$work/in/big$i.jpg"; six+=("$work/in/big$i.jpg"); done

small=()
if [ ! -f "$work/in/small-299.jpg" ]; then
    for i in "${!photos[@]}"; do
        vips thumbnail "${photos[i]}" "$work/in/small-src$i.jpg[Q=90]" 640 --height 480 --crop centre
    done
    for i in $(seq 0 299); do
        cp "$work/in/small-src$((i % ${#photos[@]})).jpg" "$work/in/small-$i.jpg"
    done
fi
for i in $(seq 0 299); do small+=("$work/in/small-$i.jpg"); done

mixed=()
for i in 0 1 2 3; do
    p="${photos[(i * 5) % ${#photos[@]}]}"
    vips thumbnail "$p" "$work/in/mixed$i.jpg[Q=90]" 1000
    "$im" "$work/in/mixed$i.jpg" -resize 900x "BMP3:$work/in/mixed$i.bmp"
    "$im" "$work/in/mixed$i.jpg" -resize 800x "$work/in/mixed$i.gif"
    mixed+=("$work/in/mixed$i.jpg" "$work/in/mixed$i.bmp" "$work/in/mixed$i.gif")
done

cat "${photos[@]}" "${six[@]}" "${small[@]}" > /dev/null # warm the page cache

# --- Measuring ----------------------------------------------------------------------------------
# One timed run: prints "seconds peak-MiB" or "failed".
measure() {
    local log="$work/time.log"
    rm -rf "$work/out" && mkdir -p "$work/out"
    if /usr/bin/time -f '%e %M' -o "$log" timeout 600 "$@" >/dev/null 2>"$work/err.log"; then
        awk '{ printf "%.2f s %4.0f MiB", $1, $2 / 1024 }' "$log"
    else
        printf 'failed (%s)' "$(head -c 60 "$work/err.log" | tr '\n' ' ')"
    fi
}

output_bytes() { du -cb "$work/out" | tail -1 | cut -f1; }
output_mb() { awk -v b="$(output_bytes)" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }

bound() { # scale files...
    local scale="$1"; shift
    local odd=() even=() i=0
    for f in "$@"; do
        case "${f,,}" in *.jpg | *.jpeg) ;; *) continue ;; esac # djpeg reads JPEG only
        if ((i++ % 2)); then odd+=("$f"); else even+=("$f"); fi
    done
    local start end
    start=$(date +%s.%N)
    (for f in "${odd[@]}"; do djpeg -scale "$scale" -outfile /dev/null "$f"; done) &
    (for f in "${even[@]}"; do djpeg -scale "$scale" -outfile /dev/null "$f"; done) &
    wait
    if [ "$format" = jpg ]; then
        # The halves of every piece, made from the bitmap join before the clock started.
        local half
        (for half in "$work"/halves/*-0.ppm; do cjpeg -quality 92 -sample 2x2 -outfile /dev/null "$half"; done) &
        (for half in "$work"/halves/*-1.ppm; do cjpeg -quality 92 -sample 2x2 -outfile /dev/null "$half"; done) &
        wait
    else
        dd if=/dev/zero of="$work/dd.out" bs=4M count=$(( ($bytes + 4194303) / 4194304 )) 2>/dev/null
    fi
    end=$(date +%s.%N)
    rm -f "$work/dd.out"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f s", b - a }'
}

pillow_cmd() { echo "$python $repo/bench/pillow_join.py"; }

# The bitmap join cut into top and bottom halves as PPM, for cjpeg's share of the JPEG bound.
make_halves() { # quiltwell-join arguments...
    rm -rf "$work/halves" && mkdir -p "$work/halves"
    "$cli" "$@" --format bmp -o "$work/halves/joined.bmp" >/dev/null 2>&1 || true
    local piece name
    for piece in "$work"/halves/joined*.bmp; do
        name=$(basename "$piece" .bmp)
        "$im" "$piece" -crop 100%x50% +repage "$work/halves/$name-%d.ppm"
        rm -f "$piece"
    done
}

workload() { # name across|down percent files...
    local name="$1" direction="$2" percent="$3"; shift 3
    local files=("$@") quilt=() im_op across
    [ "$direction" = down ] && quilt+=(--vertical)
    [ "$percent" != 100 ] && quilt+=(--reduce "$percent")
    if [ "$direction" = down ]; then im_op=-append; across=1; else im_op=+append; across=${#files[@]}; fi
    local resize=()
    [ "$percent" != 100 ] && resize=(-resize "$percent%")
    local out="$work/out/joined.$format" vips_out magick_out magick_opts=()
    case "$format" in
    bmp) vips_out="$out"; magick_out="BMP3:$out"; magick_opts=(-type truecolor) ;;
    jpg) vips_out="$out[Q=92]"; magick_out="$out"; magick_opts=(-quality 92 -sampling-factor 2x2) ;;
    png) vips_out="$out"; magick_out="PNG24:$out" ;;
    esac

    echo "## $name (${#files[@]} pictures, $direction, $percent%, $format)"
    printf '  %-16s %s  %s\n' quiltwell-join "$(measure "$cli" "${quilt[@]}" -o "$out" "${files[@]}")" "$(output_mb)"
    bytes=$(output_bytes)
    if [ "$format" != png ]; then
        [ "$format" = jpg ] && make_halves "${quilt[@]}" "${files[@]}"
        printf '  %-16s %s\n' bound "$(bound "$([ "$percent" = 100 ] && echo 1/1 || echo 1/2)" "${files[@]}")"
    fi
    if [ "$percent" = 100 ]; then
        printf '  %-16s %s  %s\n' vips "$(measure vips arrayjoin "${files[*]}" "$vips_out" --across "$across" --background '240 240 240' --halign low --valign low)" "$(output_mb)"
    else
        # vips 8.14 here crashes joining its own .v files, so its reduced copies are plain TIFF.
        printf '  %-16s %s  %s\n' vips "$(measure bash -c 'out=$1; scale=$2; shift 2; i=0; list=(); for f; do vips resize "$f" "${out%/*}/r$i.tif" "$scale"; list+=("${out%/*}/r$i.tif"); i=$((i+1)); done; vips arrayjoin "${list[*]}" "$out" --across '"$across"' --background "240 240 240" --halign low --valign low' _ "$vips_out" "0.$percent" "${files[@]}")" "$(output_mb)"
    fi
    printf '  %-16s %s  %s\n' convert "$(measure "$im" -background '#F0F0F0' "${files[@]}" "${resize[@]}" "$im_op" "${magick_opts[@]}" "$magick_out")" "$(output_mb)"
    printf '  %-16s %s  %s\n' "gm convert" "$(measure gm convert -background '#F0F0F0' "${files[@]}" "${resize[@]}" "$im_op" "${magick_opts[@]/truecolor/TrueColor}" "$magick_out")" "$(output_mb)"
    printf '  %-16s %s  %s\n' pillow "$(measure $(pillow_cmd) "${quilt[@]}" "$out" "${files[@]}")" "$(output_mb)"
}

echo "$(nproc) cores, $(uname -r), work folder $work"
selected=" ${WORKLOADS:-across down six small mixed reduced} "
for format in ${FORMATS:-bmp jpg png}; do
    [[ $selected == *" across "* ]] && workload "24 photos across" across 100 "${twentyfour[@]}"
    [[ $selected == *" down "* ]] && workload "24 photos down" down 100 "${twentyfour[@]}"
    [[ $selected == *" six "* ]] && workload "six 6000x4000 down" down 100 "${six[@]}"
    [[ $selected == *" small "* ]] && workload "300 of 640x480 down" down 100 "${small[@]}"
    [[ $selected == *" mixed "* ]] && workload "a dozen mixed across" across 100 "${mixed[@]}"
    [[ $selected == *" reduced "* ]] && workload "24 photos at 40% down" down 40 "${twentyfour[@]}"
done
