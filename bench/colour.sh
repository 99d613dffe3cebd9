#!/usr/bin/env bash
# Colour benchmark: six 6000 x 4000 JPEGs joined one above the other into a BMP, untagged and
# tagged Adobe RGB (the same pixels), best of three wall times each, and the ratio.
# Usage: bench/colour.sh [BUILD_DIR] [WORK_DIR]   (defaults: build, a fresh temporary folder)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-colour-bench.XXXXXX)}"
mkdir -p "$work"

cmake -S "$repo/bench/colour" -B "$build/bench-colour" -G Ninja >/dev/null
cmake --build "$build/bench-colour" >/dev/null
"$build/bench-colour/makephotos" 6000 4000 /usr/share/color/icc/colord/AdobeRGB1998.icc \
    "$work/plain.jpg" "$work/tagged.jpg"

best() {
    local best=""
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$build/quiltwell-join" --vertical -o "$work/out.bmp" "$@" >/dev/null
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) printf "%.3f", t; else print b }')
    done
    echo "$best"
}
plain=$(best "$work"/plain.jpg "$work"/plain.jpg "$work"/plain.jpg "$work"/plain.jpg "$work"/plain.jpg "$work"/plain.jpg)
tagged=$(best "$work"/tagged.jpg "$work"/tagged.jpg "$work"/tagged.jpg "$work"/tagged.jpg "$work"/tagged.jpg "$work"/tagged.jpg)
echo "untagged: ${plain} s   tagged: ${tagged} s   ratio: $(awk -v p="$plain" -v t="$tagged" 'BEGIN { printf "%.2f", t / p }')"
