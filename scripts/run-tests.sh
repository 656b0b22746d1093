#!/usr/bin/env bash
# Sets up the machine, builds the plug-in, tests and benchmarks, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
source "$root/scripts/ccache-env.sh"
build="${MQD_TEST_BUILD_DIR:-$root/build/test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMQD_BUILD_TESTS=ON "${CCACHE_LAUNCHER[@]}"
cmake --build "$build"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)" "$@"
