#!/usr/bin/env bash
# Sets up the machine, builds the plug-in, tests and benchmarks for Linux and the plug-in and
# tests for Windows x64 (cross-built, run under Wine), and runs both test suites.
# Arguments go to both ctest runs (for example -R <regex>). MQD_SKIP_WINDOWS=1 leaves the
# Windows build out (a developer shortcut; CI runs both).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
source "$root/scripts/ccache-env.sh"
source "$root/scripts/windows-cross.sh"

build="${MQD_TEST_BUILD_DIR:-$root/build/test}"
winbuild="${MQD_WIN_TEST_BUILD_DIR:-$build-win}"
windows=1
[ "${MQD_SKIP_WINDOWS:-0}" = 1 ] && windows=0
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
status=0

# Each platform's host test saves its state chunk here for the other one to restore.
exchange="$build/chunk-exchange"
rm -rf "$exchange"
mkdir -p "$exchange"
export MQD_CHUNK_EXCHANGE_DIR="$exchange"

# The Windows libraries build (or come from the cache) while the Linux build runs.
if [ "$windows" = 1 ]; then
    deps_log="$(mktemp)"
    "$root/scripts/build-windows-deps.sh" >"$deps_log" 2>&1 &
    deps_pid=$!
fi

echo "== Linux x64 (${SECONDS} s)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQD_BUILD_TESTS=ON "${CCACHE_LAUNCHER[@]}"
cmake --build "$build"
(cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" "$@") || status=1

if [ "$windows" = 1 ]; then
    echo "== Windows x64 under Wine (${SECONDS} s)"
    if ! wait "$deps_pid"; then
        cat "$deps_log" >&2
        exit 1
    fi
    rm -f "$deps_log"

    mqd_configure_windows "$winbuild" Release -DMQD_BUILD_TESTS=ON
    cmake --build "$winbuild"
    mqd_wine_env "$winbuild"

    export MQD_PEER_CHUNK="Z:$exchange/linux-x64.chunk"
    export MQD_CHUNK_EXCHANGE_DIR="Z:$exchange"
    (
        cd "$winbuild"
        export HOME="$MQD_WINE_HOME"
        xvfb-run -a -s "-screen 0 1280x1024x24" bash -c \
            'source "$1"; mqd_wine_session ctest --output-on-failure -j "$2" "${@:3}"' \
            _ "$root/scripts/windows-cross.sh" "$jobs" "$@"
    ) || status=1
    unset MQD_PEER_CHUNK

    # Back on Linux: the chunk the Windows build saved restores here too.
    if [ ! -f "$exchange/windows-x64.chunk" ]; then
        [ $# -gt 0 ] || { echo "The Windows host test saved no state chunk" >&2; status=1; }
    else
        echo "== Linux x64: state chunk saved by the Windows build (${SECONDS} s)"
        export MQD_CHUNK_EXCHANGE_DIR="$exchange"
        (cd "$build" && MQD_PEER_CHUNK="$exchange/windows-x64.chunk" xvfb-run -a ctest --output-on-failure \
            -R 'HostLoad\.RestoresStateChunksSavedOnEitherPlatform') || status=1
    fi
fi

echo "== done after ${SECONDS} s"
exit "$status"
