#!/usr/bin/env bash
# The command line's folder walk: `quiltwell-join --list` on 100,000 files in 10,000 folders
# against `find DIR -type f` on the same warm tree (the tree bench/scan.sh makes), best of
# $RUNS (default 5), the load average beside each; with BEFORE=path/to/an/older/quiltwell-join
# that one as well. Also counts the stat calls through strace when it is installed.
# Usage: bench/walk.sh [BUILD_DIR] [TREE_DIR]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
tree="${2:-/tmp/quiltwell-scan-tree}"
runs="${RUNS:-5}"
cli="$build/quiltwell-join"
if [ ! -f "$tree.complete" ]; then
    rm -rf "$tree"
    "${PYTHON:-/usr/bin/python3}" - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
exts = ["jpg", "JPG", "jpeg", "bmp", "gif", "txt", "png", "jpg", "gif", "bmp"]
for top in range(100):
    top_dir = os.path.join(root, f"Album {top:03d}")
    for folder in [top_dir] + [os.path.join(top_dir, f"roll{sub:02d}") for sub in range(99)]:
        os.makedirs(folder)
        for n in range(10):
            open(os.path.join(folder, f"IMG_{n:04d}.{exts[n]}"), "wb").close()
open(root + ".complete", "wb").close()
PY
fi
find "$tree" -type f > /dev/null
ms() {
    for _ in $(seq "$runs"); do
        local start; start=$(date +%s%N)
        "$@" > /dev/null
        echo $(( ($(date +%s%N) - start) / 1000000 ))
    done | sort -n | head -1
}
load() { cut -d' ' -f1 /proc/loadavg; }
f=$(ms find "$tree" -type f); fl=$(load)
q=$(ms "$cli" --list -o "$tree/joined.jpg" "$tree"); ql=$(load)
printf 'find -type f                 %5d ms  (load %s)\n' "$f" "$fl"
printf 'quiltwell-join --list        %5d ms  (load %s)   %.2f x find\n' "$q" "$ql" \
    "$(echo "$q / $f" | bc -l)"
if [ -n "${BEFORE:-}" ]; then
    b=$(ms "$BEFORE" --list -o "$tree/joined.jpg" "$tree"); bl=$(load)
    printf 'before: quiltwell-join --list %5d ms  (load %s)   %.2f x find\n' "$b" "$bl" \
        "$(echo "$b / $f" | bc -l)"
fi
if command -v strace > /dev/null; then
    printf 'stat calls: %s\n' "$(strace -f -c -e trace=newfstatat,statx,stat,lstat,fstatat64 \
        "$cli" --list -o "$tree/joined.jpg" "$tree" 2>&1 >/dev/null | awk '/total/ { print $3 }')"
fi
