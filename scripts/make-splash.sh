#!/usr/bin/env bash
# Draws the splash picture, data/Splash/quiltwell.png: a small quilt of pictures of different
# sizes joined edge to edge, the program's name and what it does. Needs ImageMagick (imagemagick)
# and the Liberation fonts (fonts-liberation); run it again after changing the design.
# The bottom rows stay quiet because the window lays its check box over them.
set -euo pipefail

out="$(dirname "$0")/../data/Splash/quiltwell.png"
width=480
height=280

convert -size "${width}x${height}" gradient:'#34476a-#1c2639' \
    -fill '#f2a13b' -draw 'rectangle 32,40 132,118' \
    -fill '#4fb38a' -draw 'rectangle 132,40 204,150' \
    -fill '#4f9bff' -draw 'rectangle 32,118 132,214' \
    -fill '#e85d75' -draw 'rectangle 132,150 204,214' \
    -fill '#ffd98a' -draw 'circle 64,72 64,60' \
    -fill '#2f7d62' -draw 'polygon 140,140 168,96 198,140' \
    -fill '#2b6fd1' -draw 'polygon 40,206 80,150 124,206' \
    -fill none -stroke 'rgba(255,255,255,0.85)' -strokewidth 1.5 \
    -draw 'stroke-dasharray 5 4 line 132,40 132,214' \
    -draw 'stroke-dasharray 5 4 line 32,118 132,118' \
    -draw 'stroke-dasharray 5 4 line 132,150 204,150' \
    -stroke none \
    -font Liberation-Sans-Bold -pointsize 52 -fill white -annotate +228+116 'Quiltwell' \
    -font Liberation-Sans -pointsize 15 -fill '#cfd8e6' \
    -annotate +231+146 'Joins pictures side by side' \
    -annotate +231+166 'or one above the other.' \
    -pointsize 12 -fill '#9fb0c8' -annotate +231+204 'JPEG  ·  BMP  ·  GIF' \
    -strip "PNG24:$out"
echo "wrote $out"
