#!/usr/bin/env bash
# Starts Quiltwell under a virtual X server and saves a screenshot of its main window.
# Usage: scripts/screenshot.sh [--samples] OUT.png [PROGRAM]
#   PROGRAM    the program to start, build/quiltwell by default (/usr/bin/quiltwell for an
#              installed one).
#   --samples  press "Load Sample/Example Files" first (and answer the question with No), so the
#              list shows the sample pictures.
set -euo pipefail
samples=0
[ "${1:-}" = --samples ] && samples=1 && shift
out=${1:?usage: scripts/screenshot.sh [--samples] OUT.png [PROGRAM]}
here=$(cd "$(dirname "$0")/.." && pwd)
program=${2:-$here/build/quiltwell}
"$here/scripts/install-deps.sh" xvfb xauth x11-utils imagemagick xdotool
[ -x "$program" ] || make -C "$here" build

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME=$config
# A first start shows the splash; the screenshot is of the main window.
mkdir -p "$config" && printf '[Quiltwell]\nShowAgain=1\n' > "$config/Marrowby.conf"

xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
    "$1" & pid=$!
    geometry=
    for _ in $(seq 50); do
        # The mapped top-level window titled "Quiltwell": its size and absolute position.
        geometry=$(xwininfo -root -tree | awk "/\"Quiltwell\"/ && /536x606/ {print \$(NF-1); exit}")
        [ -n "$geometry" ] && break
        sleep 0.2
    done
    sleep 1
    if [ -n "$geometry" ] && [ "$3" = 1 ]; then
        # The centre of that button, 400,264 in the window; no window manager, so no frame.
        x=$(echo "$geometry" | cut -d+ -f2) y=$(echo "$geometry" | cut -d+ -f3)
        xdotool mousemove $((x + 400)) $((y + 264)) click 1
        sleep 1
        xdotool key Escape
        xdotool mousemove 0 0
        sleep 1
    fi
    [ -n "$geometry" ] && import -window root -crop "${geometry%%+*}+$(echo "$geometry" | cut -d+ -f2)+$(echo "$geometry" | cut -d+ -f3)" +repage "$2"
    kill $pid' _ "$program" "$out" "$samples"
[ -s "$out" ] || { echo "no window to take a picture of" >&2; exit 1; }
echo "saved $out"
