#!/usr/bin/env bash
# The installed window, started through its link from another folder, takes the installed program
# folder as its own and finds every companion file there (it tells so on its "quiltwell.files"
# logging category).
# Usage: install_window_finds_companions.sh BUILD_DIR
. "$(dirname "$0")/lib.sh" "$1"

log=$scratch/log
mkdir -p "$scratch/config"
cd "$elsewhere"
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="quiltwell.files=true" XDG_CONFIG_HOME=$scratch/config \
    "$prefix/bin/quiltwell" 2>"$log" &
pid=$!
for _ in $(seq 100); do
    grep -q "x/o.cjs:" "$log" && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true

expect() {
    grep -qxF "quiltwell.files: $1" "$log" || {
        cat "$log" >&2
        fail "the window did not tell \"$1\""
    }
}
expect "program folder: $program_folder"
expect "$program_folder/Samples: 7 files"
# The splash picture and its drawing at twice the size.
expect "$program_folder/Splash: 2 files"
for companion in HAND-M.CUR drag.ico x/o.cjs; do
    expect "$program_folder/$companion: found"
done
echo "installed window finds its companion files in $program_folder"
