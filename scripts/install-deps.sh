#!/usr/bin/env bash
# Installs the Debian packages Quiltwell needs to build, test and run, skipping those already present.
# Usage: install-deps.sh [extra-package ...]
set -euo pipefail

packages=(
    cmake ninja-build g++ make pkgconf
    qt6-base-dev qt6-base-dev-tools libgl-dev
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libdeflate-dev
    liblcms2-dev libheif-dev qt6-image-formats-plugins
    colord-data icc-profiles-free
    libjpeg-turbo-progs
    imagemagick python3-pil libtiff-tools webp libheif-examples
    fonts-liberation
    librsvg2-bin
    desktop-file-utils appstream
    dpkg-dev debhelper file lintian
    libimage-exiftool-perl
    bash-completion zsh fish
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
