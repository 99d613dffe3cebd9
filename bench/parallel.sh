#!/usr/bin/env bash
# PNG and TIFF written on every core: six camera-like 4032 x 3024 JPEGs (those bench/lossless.sh
# makes) one above the other, 4032 x 18144, as PNG at level 1 against vips writing the same join
# as PNG at compression 1, and as TIFF with deflate against the writers before this change
# (BEFORE=path/to/an/older/quiltwell-join). Best of $RUNS (default 3), load average beside each.
# Usage: bench/parallel.sh [BUILD_DIR] [WORK_DIR]   Needs: libvips-tools, libtiff-tools, time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-lossless.XXXXXX)}"
runs="${RUNS:-3}"
TABLE_WIDTH=40
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
cli="$build/quiltwell-join"
export QT_QPA_PLATFORM=offscreen
[ -f "$work/cam05.jpg" ] || "$repo/bench/lossless.sh" "$build" "$work" >/dev/null
cd "$work"
six=(cam0[0-5].jpg)
cat "${six[@]}" > /dev/null


row "quiltwell-join PNG level 1" "$cli" --vertical -o par.png "${six[@]}"
echo "    $(stat -c %s par.png) bytes"
[ -n "${BEFORE:-}" ] && row "before: PNG level 1" "$BEFORE" --vertical -o before.png "${six[@]}"
row "vips arrayjoin PNG compression 1" vips arrayjoin "${six[*]}" vips.png[compression=1] --across 1
row "quiltwell-join TIFF deflate level 1" "$cli" --vertical -o par.tif "${six[@]}"
echo "    $(stat -c %s par.tif) bytes"
[ -n "${BEFORE:-}" ] && row "before: TIFF deflate level 1" "$BEFORE" --vertical -o before.tif "${six[@]}"
# Read back exact: the same pixels whichever way they were compressed.
python3_=${PYTHON:-/usr/bin/python3}
"$python3_" - <<'PY'
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
a = Image.open("par.png").convert("RGB").tobytes()
b = Image.open("par.tif").convert("RGB").tobytes()
print("PNG and TIFF read back alike by Pillow:", "yes" if a == b else "NO")
PY
rm -f ./*.png ./*.tif ./*.v
