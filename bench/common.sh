# Shared by the benchmark scripts (sourced, not run).

# Debian's ImageMagick policy refuses pictures over 16384 pixels a side or 256 MiB of memory, so
# ImageMagick and vips (which writes BMP through ImageMagick) could not join these at all; the
# peers get room to show what they can do. Writes the policy under $1 and points ImageMagick at it.
permissive_magick_policy() {
    mkdir -p "$1"
    cat > "$1/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="16GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
XML
    export MAGICK_CONFIGURE_PATH="$1"
}

# The camera photos every workload is made of, into the array `photos`.
find_photos() {
    mapfile -t photos < <(dpkg -L lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 2>/dev/null |
        grep -iE '\.jpe?g$' | sort -u)
    [ ${#photos[@]} -gt 0 ] || { echo "install lomiri-wallpapers-16.04 and -20.04" >&2; exit 2; }
}

# "seconds MiB" of the fastest of $runs runs of a command.
best() {
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1
    done | sort -n | head -1 | awk '{ printf "%.2f s %4.0f MiB", $1, $2 / 1024 }'
}
load() { cut -d' ' -f1 /proc/loadavg; }
# One line of a results table: a label, the fastest run of the command, the load beside it.
# TABLE_WIDTH sets the label's column.
row() { printf "%-${TABLE_WIDTH:-44}s %s   (load %s)\n" "$1" "$(shift; best "$@")" "$(load)"; }

# Twelve camera-like 4032 x 3024 JPEGs (cam00.jpg ...) and thirty 1600 x 1200 ones (small00.jpg
# ..., qualities 92 and 85 in turn) in the current folder, unless they are there; $1 is the Python
# that has Pillow.
make_camera_photos() {
    local python="$1"
    # Camera-like content: smooth light over the frame, edges and sensor noise, so that a photo
    # codes to about 2.5 MB as a phone's does.
    [ -f cam11.jpg ] || "$python" - <<'PY'
import random
from PIL import Image, ImageDraw, ImageFilter
def photo(name, size, seed, noise):
    random.seed(seed)
    small = Image.new("RGB", (8, 6))
    small.putdata([tuple(random.randint(20, 235) for _ in range(3)) for _ in range(48)])
    im = small.resize(size, Image.BICUBIC)
    d = ImageDraw.Draw(im)
    for _ in range(60):
        x, y = random.randint(0, size[0]), random.randint(0, size[1])
        r = random.randint(10, size[0] // 6)
        d.ellipse([x - r, y - r, x + r, y + r],
                  fill=tuple(random.randint(0, 255) for _ in range(3)))
    im = im.filter(ImageFilter.GaussianBlur(3))
    grain = Image.effect_noise(size, noise).convert("RGB")
    Image.blend(im, grain, 0.12).save(name)
for i in range(12):
    photo("cam%02d.ppm" % i, (4032, 3024), i, 40)
for i in range(30):
    photo("small%02d.ppm" % i, (1600, 1200), 100 + i, 40)
PY
    if [ -f cam00.ppm ]; then
        for p in cam*.ppm; do cjpeg -quality 92 "$p" > "${p%.ppm}.jpg"; done
        for i in $(seq -w 0 29); do
            q=$(( 10#$i % 2 ? 85 : 92 )); cjpeg -quality $q "small$i.ppm" > "small$i.jpg"
        done
        rm -f ./*.ppm
    fi
}
