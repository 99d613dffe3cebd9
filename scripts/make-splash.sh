#!/usr/bin/env bash
# Draws the splash picture, data/Splash/quiltwell.png: a small quilt of pictures of different
# sizes joined edge to edge, the program's name and what it does; and beside it
# quiltwell@2x.png, the same drawn at twice the size, which the splash takes on screens that
# scale by more than 1 so that it stays sharp. Needs ImageMagick (imagemagick) and the Liberation
# fonts (fonts-liberation); run it again after changing the design.
# The bottom rows stay quiet because the window lays its check box over them.
set -euo pipefail

folder="$(dirname "$0")/../data/Splash"

# draw SCALE OUT: every length of the design times SCALE.
draw() {
    local k=$1 out=$2
    s() { local n; for n in "$@"; do printf '%s ' "$(echo "$n * $k" | bc)"; done; }
    rect() { printf 'rectangle %s,%s %s,%s' $(s "$@"); }
    line() { printf 'stroke-dasharray %s %s line %s,%s %s,%s' $(s 5 4 "$@"); }
    convert -size "$(s 480 | tr -d ' ')x$(s 280 | tr -d ' ')" gradient:'#34476a-#1c2639' \
        -fill '#f2a13b' -draw "$(rect 32 40 132 118)" \
        -fill '#4fb38a' -draw "$(rect 132 40 204 150)" \
        -fill '#4f9bff' -draw "$(rect 32 118 132 214)" \
        -fill '#e85d75' -draw "$(rect 132 150 204 214)" \
        -fill '#ffd98a' -draw "$(printf 'circle %s,%s %s,%s' $(s 64 72 64 60))" \
        -fill '#2f7d62' -draw "$(printf 'polygon %s,%s %s,%s %s,%s' $(s 140 140 168 96 198 140))" \
        -fill '#2b6fd1' -draw "$(printf 'polygon %s,%s %s,%s %s,%s' $(s 40 206 80 150 124 206))" \
        -fill none -stroke 'rgba(255,255,255,0.85)' -strokewidth "$(s 1.5)" \
        -draw "$(line 132 40 132 214)" \
        -draw "$(line 32 118 132 118)" \
        -draw "$(line 132 150 204 150)" \
        -stroke none \
        -font Liberation-Sans-Bold -pointsize "$(s 52)" -fill white \
        -annotate "+$(s 228 | tr -d ' ')+$(s 116 | tr -d ' ')" 'Quiltwell' \
        -font Liberation-Sans -pointsize "$(s 15)" -fill '#cfd8e6' \
        -annotate "+$(s 231 | tr -d ' ')+$(s 146 | tr -d ' ')" 'Joins pictures side by side' \
        -annotate "+$(s 231 | tr -d ' ')+$(s 166 | tr -d ' ')" 'or one above the other.' \
        -pointsize "$(s 12)" -fill '#9fb0c8' \
        -annotate "+$(s 231 | tr -d ' ')+$(s 204 | tr -d ' ')" 'JPEG  ·  BMP  ·  GIF' \
        -strip "PNG24:$out"
    echo "wrote $out"
}
draw 1 "$folder/quiltwell.png"
draw 2 "$folder/quiltwell@2x.png"
