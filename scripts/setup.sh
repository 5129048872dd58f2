#!/usr/bin/env bash
# Installs what this project needs and is missing (Debian 12), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

"$root/scripts/install_packages.sh" cmake g++ make libglew-dev libegl-dev libgl-dev libegl-mesa0 \
    libgl1-mesa-dri libgtest-dev libpng-dev glslang-tools ffmpeg binutils

jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build" -j "$jobs"
