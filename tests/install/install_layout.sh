#!/usr/bin/env bash
# `cmake --install` lays out the program folder with the companion files beside both programs,
# relative launchers in bin, and the desktop files, icons and manual page where desktops look.
# Usage: install_layout.sh BUILD_DIR SOURCE_DIR VERSION APP_ID
. "$(dirname "$0")/lib.sh" "$1"
source_dir=$2 version=$3 app_id=$4

for program in quiltwell quiltwell-join; do
    [ -x "$program_folder/$program" ] && [ ! -L "$program_folder/$program" ] ||
        fail "$program_folder/$program is not an executable file"
    link=$prefix/bin/$program
    [ -L "$link" ] || fail "$link is not a link"
    [ "$(readlink "$link")" = "../lib/quiltwell/$program" ] ||
        fail "$link points to $(readlink "$link"), not a relative path into the program folder"
done

# Every companion file, byte for byte.
(cd "$source_dir/data" && find . -type f ! -name .keep) | while read -r companion; do
    cmp -s "$source_dir/data/$companion" "$program_folder/$companion" ||
        fail "companion file $companion missing or different in $program_folder"
done
for companion in Samples Splash/quiltwell.png HAND-M.CUR drag.ico x/o.cjs; do
    [ -e "$program_folder/$companion" ] || fail "$program_folder/$companion missing"
done
[ "$(find "$program_folder/Samples" -type f | wc -l)" -eq 7 ] || fail "not seven samples"
# Every catalogue of the window, compiled, where the window looks for them.
for ts in "$source_dir"/translations/quiltwell_*.ts; do
    qm=$program_folder/translations/$(basename "${ts%.ts}").qm
    [ -s "$qm" ] || fail "$qm missing"
done

share=$prefix/share
entry=$share/applications/$app_id.desktop
[ -f "$entry" ] || fail "no desktop entry"
# The menu starts the launcher in bin by name and shows the icon installed below.
grep -qx "Exec=quiltwell %F" "$entry" || fail "the desktop entry does not start quiltwell with files"
grep -qx "Icon=$app_id" "$entry" || fail "the desktop entry does not name the icon $app_id"
grep -q "<release version=\"$version\"" "$share/metainfo/$app_id.metainfo.xml" ||
    fail "the AppStream file does not name release $version"
for side in 16 22 24 32 48 64 128 256; do
    png=$share/icons/hicolor/${side}x$side/apps/$app_id.png
    [ -f "$png" ] || fail "no ${side}x$side icon"
    # PNG stores its width and height big-endian at offsets 16 and 20.
    size=$(od -An -tu1 -j 16 -N 8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$size" = "${side}x$side" ] || fail "$png is $size"
done
cmp -s "$source_dir/desktop/quiltwell.svg" "$share/icons/hicolor/scalable/apps/$app_id.svg" ||
    fail "no scalable icon"

for page in QUILTWELL QUILTWELL-JOIN; do
    man=$share/man/man1/${page,,}.1.gz
    gzip -t "$man" || fail "$man is not gzip"
    # Read whole first: grep -q ends at its match, and a writer cut off fails under pipefail.
    text=$(zcat "$man")
    grep -q "^\.TH $page 1 .*Quiltwell $version" <<<"$text" ||
        fail "the manual page $man does not carry version $version"
done

# The package's papers: the licence in Debian's format and a changelog naming this version.
doc=$share/doc/quiltwell
grep -q "^License: GPL-3.0-or-later" "$doc/copyright" || fail "no licence in $doc/copyright"
changes=$(zcat "$doc/changelog.gz")
head -1 <<<"$changes" | grep -qF "quiltwell ($version)" ||
    fail "the changelog does not begin with version $version"

# The installed front end, started through its link from elsewhere, tells the CMake version.
(cd "$elsewhere" && "$prefix/bin/quiltwell-join" --version) | grep -qF "$version" ||
    fail "quiltwell-join --version does not tell $version"
echo "install layout OK in $prefix"
