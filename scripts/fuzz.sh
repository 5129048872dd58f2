#!/usr/bin/env bash
# Builds the plugMain fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs it for a bounded time from the seed corpus in tests/fuzz/corpus.
# A crash, a sanitizer report or a leak fails the run; the input that caused it is left in
# the build directory (crash-*, leak-*, timeout-*) and can be replayed with
#   build-fuzz/plugmain_fuzz build-fuzz/artifacts/crash-...
# Usage: scripts/fuzz.sh [seconds]   (default: VEY_FUZZ_SECONDS, else 60)
#   VEY_FUZZ_BUILD_DIR  build directory (default: build-fuzz beside the sources)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEY_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-${VEY_FUZZ_SECONDS:-60}}"
suppressions="$root/tests/sanitizers"

# Everything this build uses: clang and its runtime libraries (libFuzzer, sanitizers), CMake and
# make, the GL, OpenGL and EGL headers and Mesa's software renderer, libpng for the tools. GLEW's sources
# are fetched by the configure step (scripts/fetch_glew.sh installs what it needs itself).
"$root/scripts/install_packages.sh" clang libclang-rt-14-dev cmake make g++ libegl-dev libgl-dev libopengl-dev \
    libegl-mesa0 libgl1-mesa-dri libpng-dev libcpp-httplib-dev nlohmann-json3-dev

cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target plugmain_fuzz -j "$(nproc 2>/dev/null || echo 2)"

# New inputs go to a scratch corpus; the seeds in the repository are only read.
rm -rf "$build/corpus" "$build/artifacts"
mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:detect_odr_violation=2"
# llvmpipe renders on one thread: the same input then runs the same way every time, and
# LeakSanitizer's check after an input cannot catch the driver's worker threads holding
# the only reference to a texture they are still drawing from (seen as flaky "leaks" of
# texture storage inside swrast_dri.so that never occur single-threaded).
export LP_NUM_THREADS=0
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
"$build/plugmain_fuzz" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=6144 -max_len=1024 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$root/tests/fuzz/corpus"
echo "fuzz: no crash, sanitizer report or leak in ${seconds} s"
