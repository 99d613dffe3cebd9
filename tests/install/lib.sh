# Shared by the install tests: each installs the build tree into a fresh temporary prefix and
# works from a folder outside both the build tree and the prefix.
# Usage (sourced): . lib.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
elsewhere=$scratch/elsewhere
mkdir -p "$elsewhere"
cmake --install "$build" --prefix "$prefix" >/dev/null
program_folder=$prefix/lib/quiltwell

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The little-endian unsigned integer of $3 bytes at offset $2 of file $1.
le_uint() {
    local bytes value=0 i
    read -r -a bytes <<<"$(od -An -tu1 -j "$2" -N "$3" "$1")"
    for ((i = $3 - 1; i >= 0; i--)); do value=$((value * 256 + bytes[i])); done
    echo "$value"
}

# Checks that $1 holds an uncompressed 24-bit Windows bitmap of $2 x $3 pixels, whose rows are
# padded to four bytes.
check_bmp() {
    local file=$1 width=$2 height=$3
    [ -f "$file" ] || fail "$file was not written"
    [ "$(head -c 2 "$file")" = BM ] || fail "$file does not start with BM"
    local got_width got_height bits stride
    got_width=$(le_uint "$file" 18 4)
    got_height=$(le_uint "$file" 22 4)
    bits=$(le_uint "$file" 28 2)
    [ "$got_width x $got_height" = "$width x $height" ] ||
        fail "$file is $got_width x $got_height, expected $width x $height"
    [ "$bits" = 24 ] || fail "$file has $bits bits per pixel, expected 24"
    stride=$(((width * 3 + 3) / 4 * 4))
    [ "$(stat -c %s "$file")" -ge $((54 + stride * height)) ] || fail "$file is too short"
}
