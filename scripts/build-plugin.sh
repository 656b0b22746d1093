#!/usr/bin/env bash
# Sets up the machine, builds the VST3 in Release and installs it into ~/.vst3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
source "$root/scripts/ccache-env.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMQD_BUILD_TESTS=OFF "${CCACHE_LAUNCHER[@]}"
cmake --build "$build" --target MarblequayDunmoore_VST3
bundle="$build/plugin/MarblequayDunmoore_artefacts/Release/VST3/Marblequay Dunmoore.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Marblequay Dunmoore.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed: $HOME/.vst3/Marblequay Dunmoore.vst3"
