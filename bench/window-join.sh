#!/usr/bin/env bash
# Window responsiveness during a long join: "Start Joining" in the real (offscreen) window on a
# column of camera photos reduced to a tenth, long enough to take about 30 seconds here, with the
# longest interval between two paints of the window meanwhile.
# Usage: bench/window-join.sh [BUILD_DIR] [COUNT] [PERCENT]   (defaults: build, 300, 10)
# Needs: lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 (the photos). The build tree must be built
# already (cmake --build build). Run one benchmark at a time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
. "$repo/bench/common.sh"
build="$(cd "${1:-$repo/build}" && pwd)"
count="${2:-300}"
percent="${3:-10}"

find_photos
list=$(mktemp)
trap 'rm -f "$list"' EXIT
for i in $(seq 0 $((count - 1))); do echo "${photos[i % ${#photos[@]}]}"; done > "$list"

bench_build="$build/bench-window"
cmake -S "$repo/bench/window" -B "$bench_build" -G Ninja -DQUILTWELL_BUILD="$build" >/dev/null
cmake --build "$bench_build" >/dev/null
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}" \
    "$bench_build/windowbench" join "$percent" "$list"
