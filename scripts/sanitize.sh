#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a second build
# directory and runs the whole test suite there. Any sanitizer report fails its test.
# Usage: scripts/sanitize.sh [extra ctest args...]
#   VEY_ASAN_BUILD_DIR  build directory (default: build-asan beside the sources)
#   VEY_SOAK_SECONDS    length of the soak in this run (default 30: the normal run soaks longer)
#   VEY_LIFECYCLE_CYCLES, VEY_SHUTDOWN_RUNS  repetitions of the lifecycle and shutdown suites
#                       (default 200 and 1: the normal run repeats them more; here each leak
#                       and each bad access is found on its first occurrence)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEY_ASAN_BUILD_DIR:-$root/build-asan}"
suppressions="$root/tests/sanitizers"

# Exported before the build too: test discovery runs the sanitized test programs.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_odr_violation=2:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
# llvmpipe draws on the calling thread, as in scripts/fuzz.sh: LeakSanitizer's exit check then
# never stops the world while the driver's worker threads come and go (its tracer crashed there
# with signal 11 after tests that had passed).
export LP_NUM_THREADS=0
export VEY_SOAK_SECONDS="${VEY_SOAK_SECONDS:-30}"
export VEY_LIFECYCLE_CYCLES="${VEY_LIFECYCLE_CYCLES:-200}"
export VEY_SHUTDOWN_RUNS="${VEY_SHUTDOWN_RUNS:-1}"

# GCC's flow analysis under AddressSanitizer reports "may be used uninitialized" inside the
# standard library (std::function in std::regex); the normal build keeps that warning an error.
"$root/scripts/setup.sh" "$build" -DVEY_SANITIZE=ON -DVEY_WERROR=ON -DCMAKE_CXX_FLAGS="-Wno-error=maybe-uninitialized"
cd "$build"
# After the case that asks the driver for a 480 x 7864320 field (refused), LeakSanitizer's own
# tracer crashes (signal 11) while it walks the dynamic loader's state at exit, although the
# test passed; it does so only when CTest runs the program. That case runs on its own with
# AddressSanitizer and UndefinedBehaviorSanitizer still on and the exit leak check off. The
# reference-frame cases and the still-figure physics case meet the same crash at exit, after
# passing, under CTest only (run directly, from the same folder, they exit cleanly); the other
# physics cases keep the leak check on the same passes.
tracer_cases='TallPluginViewportAtTheDriverMaximum|ReferenceFrames|PhysicsTest.StillFigureIsAtRest'
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 1800 -E "$tracer_cases" "$@"
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
    ctest --output-on-failure --timeout 1800 -R "$tracer_cases" "$@"
