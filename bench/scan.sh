#!/usr/bin/env bash
# Folder-scanning benchmark: 100,000 files in 10,000 folders, scanned with "*", against
# `find DIR -type f` on the same warm tree.
# Usage: bench/scan.sh [BUILD_DIR] [TREE_DIR]   (defaults: build, /tmp/quiltwell-scan-tree)
# The build tree must be built already (cmake --build build). Run one benchmark at a time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
tree="${2:-/tmp/quiltwell-scan-tree}"
runs=5

# 100 top folders of 99 subfolders each make 10,000 folders; 10 files in each make 100,000.
# A second tree holds 100,000 files in one folder: the worst case for the pauses, since one
# folder's names are sorted in one piece.
if [ ! -f "$tree.complete" ]; then
    echo "Generating $tree ..."
    rm -rf "$tree"
    python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
exts = ["jpg", "JPG", "jpeg", "bmp", "gif", "txt", "png", "jpg", "gif", "bmp"]
for top in range(100):
    top_dir = os.path.join(root, f"Album {top:03d}")
    folders = [top_dir] + [os.path.join(top_dir, f"roll{sub:02d}") for sub in range(99)]
    for folder in folders:
        os.makedirs(folder)
        for n in range(10):
            open(os.path.join(folder, f"IMG_{n:04d}.{exts[n]}"), "wb").close()
flat = root + "-flat"
os.makedirs(flat)
for n in range(100000):
    open(os.path.join(flat, f"IMG_{(n * 7919) % 100000:05d}.{exts[n % 10]}"), "wb").close()
open(root + ".complete", "wb").close()
PY
fi
echo "Tree: $(find "$tree" -type d | wc -l) folders, $(find "$tree" -type f | wc -l) files"

bench_build="$build/bench-window"
cmake -S "$repo/bench/window" -B "$bench_build" -G Ninja -DQUILTWELL_BUILD="$build" >/dev/null
cmake --build "$bench_build" >/dev/null

ms() { date +%s%N; }
for dir in "$tree" "$tree-flat"; do
    echo "== $dir"
    find "$dir" -type f >/dev/null # warm the cache
    times=()
    for _ in $(seq $runs); do
        start=$(ms)
        find "$dir" -type f >/dev/null
        times+=($(( ($(ms) - start) / 100000 )))
    done
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    printf '%-42s %10s ms\n' "find -type f, best" "$(awk "BEGIN{print ${sorted[0]}/10}")"
    printf '%-42s %10s ms\n' "find -type f, median" "$(awk "BEGIN{print ${sorted[$((runs / 2))]}/10}")"
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}" \
        "$bench_build/windowbench" scan "$dir" "$runs"
done
