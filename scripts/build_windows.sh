#!/usr/bin/env bash
# Cross-builds VeyDezuvur.dll for 64-bit Windows on Debian 12 with mingw-w64, installing what is
# missing and fetching GLEW's sources once into the build folder. The runtime is linked
# statically, so the DLL needs only system DLLs wherever a host loads it from.
# Usage: scripts/build_windows.sh [build-dir] [extra cmake args...]
# The plugin lands in <build-dir>/VeyDezuvur.dll (default build-dir: build-windows).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-windows}"
shift || true

# googletest: its sources, for the Windows test programs; g++ and libpng: the build-time
# thumbnail decoder runs on this machine.
"$root/scripts/install_packages.sh" cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 googletest xz-utils ca-certificates g++ libpng-dev

mkdir -p "$build"
glew="$("$root/scripts/fetch_glew.sh" "$build/deps")"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DVEY_GLEW_SOURCE_DIR="$glew" -DVEY_WERROR=ON \
    "${launcher[@]}" "$@"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
echo "Built $build/VeyDezuvur.dll"
