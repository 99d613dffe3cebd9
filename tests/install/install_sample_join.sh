#!/usr/bin/env bash
# The installed quiltwell-join, started through its link from another folder, joins the installed
# samples into that folder: across into joined.jpg, a JPEG by its name, and into the window's
# bitmap with --format bmp; down into a 24-bit bitmap by its name.
# Usage: install_sample_join.sh BUILD_DIR
. "$(dirname "$0")/lib.sh" "$1"

# The samples: 960x320, 400x400, 480x640, 560x180, 320x320, 720x480 and 360x240 pixels.
cd "$elsewhere"
"$prefix/bin/quiltwell-join" "$program_folder/Samples" || fail "the join across failed"
file joined.jpg | grep -q "JPEG image data.* 3800x640" || fail "joined.jpg is no 3800 x 640 JPEG"
"$prefix/bin/quiltwell-join" --format bmp -o window.jpg "$program_folder/Samples" ||
    fail "the join into the window's bitmap failed"
check_bmp window.jpg 3800 640
"$prefix/bin/quiltwell-join" --vertical -o down.bmp "$program_folder/Samples" ||
    fail "the join down failed"
check_bmp down.bmp 960 2580
echo "installed samples join across and down"
