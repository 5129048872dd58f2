#!/usr/bin/env bash
# Installs what is missing, builds the plugin, the pass-through plugin and the benchmark (same
# build folder and flags as scripts/demo.sh and scripts/test.sh), and runs the benchmark.
# Extra arguments go to the benchmark, e.g. --sizes 640x360 --rounds 1 for a quick run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEY_BUILD_DIR:-$root/build}"
VEY_PACKAGES="cmake g++ make libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgtest-dev libpng-dev \
    libcpp-httplib-dev nlohmann-json3-dev" \
    VEY_TARGETS="bench" "$root/scripts/setup.sh" "$build" -DVEY_WERROR=ON
"$build/tools/bench/bench" "$@"
