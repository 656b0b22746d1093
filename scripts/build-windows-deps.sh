#!/usr/bin/env bash
# Builds the static Windows x64 libraries the cross build links (Rubber Band, libpng,
# libjpeg-turbo, GoogleTest) from Debian's sources and prints the folder they are installed in.
# The result is cached outside the build tree, keyed by this script, the toolchain, the source
# hashes and the compiler, so later runs on the same machine reuse it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$root/scripts/mingw-w64-x86_64.cmake"
hashes="$root/scripts/windows-deps.sha256"
triple=x86_64-w64-mingw32
cache="${MQD_WIN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/marblequay-win-deps}"

key="$({
    cat "$0" "$toolchain" "$hashes"
    "$triple-g++-posix" --version
    dpkg-query -W libgtest-dev libz-mingw-w64-dev mingw-w64-x86-64-dev
} | sha256sum | cut -c1-16)"
prefix="$cache/$key"

mkdir -p "$cache"
exec 9>"$cache/$key.lock"
flock 9

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

log() { echo "build-windows-deps: $*" >&2; }
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
work="$(mktemp -d "$cache/work.XXXXXX")"
trap 'rm -rf "$work"' EXIT
stage="$work/prefix"
mkdir -p "$stage/include" "$stage/lib" "$work/src"

# Upstream tarballs of Debian's source packages, checked against the hashes kept in the repo.
# The newer suite serves only Rubber Band's upstream tarball, so apt's exit status is not used
# there: the hash check decides.
downloads="$cache/downloads"
mkdir -p "$downloads"
if ! (cd "$downloads" && sha256sum --quiet -c "$hashes" >/dev/null 2>&1); then
    log "fetching sources"
    (
        cd "$downloads"
        apt-get source -d -qq rubberband/trixie >/dev/null 2>&1 || true
        apt-get source -d -qq libpng1.6/bookworm >/dev/null
        apt-get source -d -qq libjpeg-turbo/bookworm >/dev/null
    )
fi
(cd "$downloads" && sha256sum --quiet -c "$hashes") || { log "source hash mismatch"; exit 1; }

while read -r _ file; do
    tar -xf "$downloads/$file" -C "$work/src"
done < "$hashes"

cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_POLICY_DEFAULT_CMP0069=NEW)
if command -v ccache >/dev/null 2>&1; then
    cmake_cross+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Rubber Band: the single-file build (built-in FFT and resampler).
log "Rubber Band"
rb="$work/src/rubberband-3.3.0"
"$triple-g++-posix" -std=c++14 -O3 -DNDEBUG -DWIN32_LEAN_AND_MEAN -DNOMINMAX -Wa,-mbig-obj \
    -c "$rb/single/RubberBandSingle.cpp" -o "$work/RubberBandSingle.o" &
rb_pid=$!

# libpng, against the mingw zlib.
log "libpng"
cmake -S "$work/src/libpng-1.6.39" -B "$work/build-png" "${cmake_cross[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DSKIP_INSTALL_FILES=ON -DZLIB_LIBRARY=/usr/$triple/lib/libz.a >/dev/null
cmake --build "$work/build-png" --target install -j "$jobs" >/dev/null

# libjpeg-turbo without SIMD (no assembler needed). JUCE includes the private jpegint.h, and
# its Windows jconfig.h must define "boolean" even after the Windows headers (same type).
log "libjpeg-turbo"
jt="$work/src/libjpeg-turbo-2.1.5"
cmake -S "$jt" -B "$work/build-jpeg" "${cmake_cross[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
cmake --build "$work/build-jpeg" --target jpeg-static -j "$jobs" >/dev/null
cp "$work/build-jpeg/libjpeg.a" "$stage/lib/"
cp "$work/build-jpeg/jconfig.h" "$jt/jpeglib.h" "$jt/jmorecfg.h" "$jt/jerror.h" "$jt/jpegint.h" "$stage/include/"
sed -i 's|^#ifndef __RPCNDR_H__.*$|#if 1|' "$stage/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$stage/include/jconfig.h"

# GoogleTest from Debian's libgtest-dev sources.
log "GoogleTest"
cmake -S /usr/src/googletest -B "$work/build-gtest" "${cmake_cross[@]}" -DBUILD_GMOCK=OFF >/dev/null
cmake --build "$work/build-gtest" --target install -j "$jobs" >/dev/null

wait "$rb_pid"
"$triple-ar" rcs "$stage/lib/librubberband.a" "$work/RubberBandSingle.o"
mkdir -p "$stage/include/rubberband"
cp "$rb/rubberband/RubberBandStretcher.h" "$rb/rubberband/rubberband-c.h" "$stage/include/rubberband/"
cp "$rb/COPYING" "$stage/RUBBERBAND-COPYING"

touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
# CMake packages record where they were installed: point them at the final folder.
grep -rlF "$stage" "$prefix" 2>/dev/null | xargs -r sed -i "s|$stage|$prefix|g"
log "done: $prefix"
echo "$prefix"
