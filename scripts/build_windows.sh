#!/usr/bin/env bash
# Cross-builds VeyDezuvur.dll and ffrender.exe for 64-bit Windows on Debian 12 with mingw-w64,
# installing what is missing and fetching GLEW's and libpng's sources once into the build
# folder. The runtime, GLEW, libpng and zlib are linked statically, so both files need only
# system DLLs wherever they are copied to.
# Usage: scripts/build_windows.sh [build-dir] [extra cmake args...]
# Both land in <build-dir>/ (default build-dir: build-windows), without debug information
# (kept in VeyDezuvur.dll.debug and ffrender.exe.debug beside them); -DVEY_BUILD_TOOLS=OFF
# builds the DLL alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-windows}"
shift || true

# googletest: its sources, for the Windows test programs; g++ and libpng: the build-time
# thumbnail decoder runs on this machine; libz-mingw-w64-dev: the static zlib under ffrender's
# libpng; nlohmann-json3-dev: the serve page's JSON header (cpp-httplib's header comes from its
# Debian source package, scripts/fetch_httplib.sh).
"$root/scripts/install_packages.sh" cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 googletest xz-utils ca-certificates g++ libpng-dev libz-mingw-w64-dev \
    nlohmann-json3-dev

mkdir -p "$build"
glew="$("$root/scripts/fetch_glew.sh" "$build/deps")"
libpng="$("$root/scripts/fetch_libpng.sh" "$build/deps")"
httplib="$("$root/scripts/fetch_httplib.sh" "$build/deps")"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DVEY_GLEW_SOURCE_DIR="$glew" -DVEY_LIBPNG_SOURCE_DIR="$libpng" -DVEY_HTTPLIB_SOURCE_DIR="$httplib" -DVEY_WERROR=ON \
    "${launcher[@]}" "$@"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

# The shipped files carry no debug information (it was most of the DLL): it moves into a
# .debug file beside each, which a debugger finds through the debug link.
objcopy=x86_64-w64-mingw32-objcopy
objdump=x86_64-w64-mingw32-objdump
# Ceilings well above the stripped sizes (the DLL about 1.3 MB; ffrender.exe about 4.4 MB with
# the serve page's HTTP and JSON code), far below what debug information makes of them.
declare -A max_bytes=([VeyDezuvur.dll]=$((4 * 1024 * 1024)) [ffrender.exe]=$((8 * 1024 * 1024)))
for file in "$build/VeyDezuvur.dll" "$build/ffrender.exe"; do
    [[ -f "$file" ]] || continue
    if "$objdump" -h "$file" | grep -q '\.debug_'; then
        rm -f "$file.debug"
        "$objcopy" --only-keep-debug "$file" "$file.debug"
        "$objcopy" --strip-debug --add-gnu-debuglink="$file.debug" "$file"
    fi
    if "$objdump" -h "$file" | grep -q '\.debug_'; then
        echo "$file still holds debug information" >&2
        exit 1
    fi
    size=$(stat -c %s "$file")
    limit=${max_bytes[$(basename "$file")]}
    if ((size > limit)); then
        echo "$file is $size bytes, more than the $limit a release file should be" >&2
        exit 1
    fi
    echo "Built $file ($size bytes; debug information in $(basename "$file").debug)"
done
[[ -f "$build/ffrender.exe" ]] && echo "Keep ffrender.exe beside VeyDezuvur.dll: it renders the DLL in its own folder"
exit 0
