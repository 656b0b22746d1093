#!/usr/bin/env bash
# Renders PNGs of the editor (each playback mode, the splash, the top strip in each pill state,
# the info bar and the open settings menu, at scale 1.0 and 1.5, and the advertisement panel fed
# by a loopback test server) into <build>/screenshots for people to look at, with a gallery of
# the shared widgets and each dialog over the editor. Builds in the test build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
source "$root/scripts/ccache-env.sh"
build="${MQD_TEST_BUILD_DIR:-$root/build/test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQD_BUILD_TESTS=ON "${CCACHE_LAUNCHER[@]}"
cmake --build "$build" --target MarblequayDunmooreScreenshots MarblequayDunmooreWidgetGallery MarblequayDunmooreDialogScreenshots
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/MarblequayDunmooreScreenshots" "$build/screenshots"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/MarblequayDunmooreWidgetGallery" "$build/screenshots"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/MarblequayDunmooreDialogScreenshots" "$build/screenshots"
