#!/usr/bin/env bash
# Installs what this project needs and is missing (Debian 12), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
#   VEY_TARGETS        build only these targets (blank-separated; default: everything)
#   VEY_PACKAGES       install only these packages (default: what the whole build and the
#                      tests need)
# scripts/demo.sh and scripts/test.sh configure the same build folder with the same flags, so
# the second of them rebuilds nothing the first already built.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

# shellcheck disable=SC2086
"$root/scripts/install_packages.sh" ${VEY_PACKAGES:-cmake g++ make libglew-dev libegl-dev libgl-dev libegl-mesa0 \
    libgl1-mesa-dri libgtest-dev libpng-dev glslang-tools ffmpeg binutils \
    libcpp-httplib-dev nlohmann-json3-dev}

jobs="$(nproc 2>/dev/null || echo 2)"
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
echo "Configured $build (log: $build/configure.log)"
targets=()
for t in ${VEY_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
