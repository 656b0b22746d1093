# Sourced by the build scripts: configures a Windows x64 cross build and runs programs under Wine.
# Needs scripts/setup.sh and scripts/ccache-env.sh to have run first.

# mqd_configure_windows <build folder> <build type> [cmake arguments...]
mqd_configure_windows() {
    local build="$1" type="$2"
    shift 2
    local root deps
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    deps="$("$root/scripts/build-windows-deps.sh")"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_TOOLCHAIN_FILE="$root/scripts/mingw-w64-x86_64.cmake" \
        -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
        -DMQD_WIN_DEPS="$deps" "${CCACHE_LAUNCHER[@]}" "$@"
}

# mqd_wine_env <build folder>: a Wine prefix of the build's own, whose user folders point into
# the build folder rather than the real home folder; created on first use.
mqd_wine_env() {
    local build="$1"
    export WINEPREFIX="$build/wine-prefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    export MQD_WINE_HOME="$build/wine-home"
    mkdir -p "$MQD_WINE_HOME"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        HOME="$MQD_WINE_HOME" DISPLAY= wineboot -i >/dev/null 2>&1
        HOME="$MQD_WINE_HOME" wineserver -w
    fi
}

# mqd_wine_session <command...>: runs the command with the prefix's Wine server and services
# already up, so that no Wine helper process inherits (and holds open) a test's output pipe.
mqd_wine_session() {
    wineserver -p
    wine wineboot >/dev/null 2>&1 || true
    local s=0
    "$@" || s=$?
    wineserver -k || true
    return "$s"
}
