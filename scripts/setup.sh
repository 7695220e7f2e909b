#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake g++ pkg-config
    libgtest-dev libbenchmark-dev
    libboost-math-dev
    qt6-base-dev qt6-qpa-plugins libgl-dev qt6-charts-dev qt6-svg-dev
    qt6-translations-l10n
    libqt6opengl6-dev
    fonts-dejavu-core
    unrtf
    parallel
    desktop-file-utils appstream libxml2-utils shared-mime-info lintian dpkg-dev
    locales
    clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
