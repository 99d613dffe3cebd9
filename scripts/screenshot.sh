#!/usr/bin/env bash
# Starts Quiltwell under a virtual X server and saves a screenshot of its main window.
# Usage: scripts/screenshot.sh OUT.png
set -euo pipefail
out=${1:?usage: scripts/screenshot.sh OUT.png}
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" xvfb xauth x11-utils imagemagick
[ -x "$here/build/quiltwell" ] || make -C "$here" build

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME=$config
# A first start shows the splash; the screenshot is of the main window.
mkdir -p "$config" && printf '[Quiltwell]\nShowAgain=1\n' > "$config/Marrowby.conf"

xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
    "$1/build/quiltwell" & pid=$!
    geometry=
    for _ in $(seq 50); do
        # The mapped top-level window titled "Quiltwell": its size and absolute position.
        geometry=$(xwininfo -root -tree | awk "/\"Quiltwell\"/ && /536x606/ {print \$(NF-1); exit}")
        [ -n "$geometry" ] && break
        sleep 0.2
    done
    sleep 1
    [ -n "$geometry" ] && import -window root -crop "${geometry%%+*}+$(echo "$geometry" | cut -d+ -f2)+$(echo "$geometry" | cut -d+ -f3)" +repage "$2"
    kill $pid' _ "$here" "$out"
[ -s "$out" ] || { echo "no window to take a picture of" >&2; exit 1; }
echo "saved $out"
