#!/usr/bin/env bash
# Builds the Debian package the Debian way (dpkg-buildpackage with debhelper, Debian's hardening
# flags) from a copy of the checkout's tracked files in OUT/source, and leaves the .deb files,
# .buildinfo and .changes in OUT. The time stamps come from the last commit, so two builds of one
# commit in different folders give identical packages.
# Usage: build-package.sh OUT
set -euo pipefail
out=$(realpath -m "${1:?output folder}")
top=$(cd "$(dirname "$0")/.." && pwd)

export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l "$top/debian/changelog" -S Timestamp)

# A folder of its own for the copy: dpkg-buildpackage writes its results beside the source.
work=$out/package
rm -rf "$work"
mkdir -p "$work/quiltwell"
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
    # Tracked and new files as they stand in the checkout, not the ignored build folders.
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf -) | tar -xf - -C "$work/quiltwell"
else
    tar -C "$top" --exclude='./build*' -cf - . | tar -xf - -C "$work/quiltwell"
fi

# The tests run from the developer build (make test); here only what is installed is compiled.
(cd "$work/quiltwell" &&
    DEB_BUILD_OPTIONS="nocheck parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -b -us -uc)
rm -f "$out"/quiltwell*_*.deb "$out"/quiltwell_*.buildinfo "$out"/quiltwell_*.changes
mv "$work"/quiltwell*_*.deb "$work"/quiltwell_*.buildinfo "$work"/quiltwell_*.changes "$out"/
rm -rf "$work"
