#!/usr/bin/env bash
# Installs the Debian packages needed to build and test the plug-in. Safe to run again.
# With MQD_SKIP_WINDOWS=1 the Windows cross-build packages are left out.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source librubberband-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth
    python3-minimal
)

if [ "${MQD_SKIP_WINDOWS:-0}" != 1 ]; then
    packages+=(
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        libz-mingw-w64-dev wine64 wine
        dpkg-dev xz-utils ca-certificates
    )
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0

# Source entries for the Windows libraries (apt-get source); the second suite serves the
# Rubber Band release the Windows build uses.
sources=/etc/apt/sources.list.d/marblequay-deb-src.sources
if [ "${MQD_SKIP_WINDOWS:-0}" != 1 ] && [ ! -f "$sources" ]; then
    $SUDO tee "$sources" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    $SUDO apt-get update -qq
    updated=1
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    [ "$updated" = 1 ] || $SUDO apt-get update -qq
    $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi
