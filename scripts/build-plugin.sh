#!/usr/bin/env bash
# Sets up the machine, builds the VST3 in Release for Linux x64 and installs it into ~/.vst3,
# then cross-builds the Windows x64 VST3 (MQD_SKIP_WINDOWS=1 leaves that out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
source "$root/scripts/ccache-env.sh"
source "$root/scripts/windows-cross.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMQD_BUILD_TESTS=OFF "${CCACHE_LAUNCHER[@]}"
cmake --build "$build" --target MarblequayDunmoore_VST3
bundle="$build/plugin/MarblequayDunmoore_artefacts/Release/VST3/Marblequay Dunmoore.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Marblequay Dunmoore.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed: $HOME/.vst3/Marblequay Dunmoore.vst3"

if [ "${MQD_SKIP_WINDOWS:-0}" != 1 ]; then
    winbuild="$root/build/release-win"
    mqd_configure_windows "$winbuild" Release -DMQD_BUILD_TESTS=OFF
    cmake --build "$winbuild" --target MarblequayDunmoore_VST3
    echo "Windows x64: $winbuild/plugin/MarblequayDunmoore_artefacts/Release/VST3/Marblequay Dunmoore.vst3"
fi
