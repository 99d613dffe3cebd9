#!/usr/bin/env bash
# Damaged pictures among sound ones: 50 copies of a 1200 x 800 JPEG (plasma noise at quality 90)
# alone, beside 50 copies cut to 60 % of their length, and beside 50 copies of the same length
# with 2000 bytes zeroed in the middle of their coded data; down as bitmap and PNG, across in one
# row as JPEG. Prints best-of-3 wall times.
# Usage: bench/restarts.sh [BUILD_DIR] [WORK_DIR]   Needs: imagemagick, python3, time.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
work="${2:-$(mktemp -d /tmp/quiltwell-restarts.XXXXXX)}"
cli="$build/quiltwell-join"
mkdir -p "$work" && cd "$work"
convert -seed 7 -size 1200x800 plasma:fractal -quality 90 plasma.jpg
python3 - <<'PY'
good = open("plasma.jpg", "rb").read()
inside = bytearray(good)
inside[len(good) // 2:len(good) // 2 + 2000] = bytes(2000)
for i in range(50):
    open("good%02d.jpg" % i, "wb").write(good)
    open("cut%02d.jpg" % i, "wb").write(good[:len(good) * 6 // 10])
    open("inside%02d.jpg" % i, "wb").write(bytes(inside))
PY
for i in $(seq -w 0 49); do echo "good$i.jpg"; done > good.txt
for i in $(seq -w 0 49); do printf 'good%s.jpg\ncut%s.jpg\n' "$i" "$i"; done > cut.txt
for i in $(seq -w 0 49); do printf 'good%s.jpg\ninside%s.jpg\n' "$i" "$i"; done > inside.txt
cat ./*.jpg > /dev/null

best() { # arguments...: best wall time of 3
    local best=999 t
    for _ in 1 2 3; do
        /usr/bin/time -f %e -o t.log "$cli" "$@" >/dev/null 2>&1 || true
        t=$(tail -1 t.log)
        best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
    done
    echo "$best"
}

echo "| Join | 50 good | + 50 cut | ratio | + 50 damaged inside | ratio |"
echo "|---|---|---|---|---|---|"
row() { # label, output, options...
    local label="$1" out="$2"
    shift 2
    local g c i
    g=$(best "$@" -o "$out" --from good.txt)
    c=$(best "$@" -o "$out" --from cut.txt)
    i=$(best "$@" -o "$out" --from inside.txt)
    awk -v l="$label" -v g="$g" -v c="$c" -v i="$i" \
        'BEGIN { printf "| %s | %.2f s | %.2f s | %.2f x | %.2f s | %.2f x |\n", l, g, c, c / g, i, i / g }'
    rm -f "$out"
}
row "down, bitmap (\`--format bmp\`)" out.bmp --vertical --format bmp
row "down, PNG" out.png --vertical
row "across in one row (\`--piece-width 65500\`), JPEG" out.jpg --piece-width 65500
