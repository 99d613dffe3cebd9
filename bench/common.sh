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
