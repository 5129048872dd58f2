#!/usr/bin/env bash
# Builds the robustness tests with ThreadSanitizer in a build directory of their own and runs
# the cases that drive the plugin from two threads at once. Any data race report fails.
# Usage: scripts/tsan.sh [extra gtest args...]
#   VEY_TSAN_BUILD_DIR  build directory (default: build-tsan beside the sources)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEY_TSAN_BUILD_DIR:-$root/build-tsan}"

"$root/scripts/install_packages.sh" cmake g++ make libglew-dev libegl-dev libgl-dev libegl-mesa0 \
    libgl1-mesa-dri libgtest-dev libpng-dev libcpp-httplib-dev nlohmann-json3-dev

# The GL driver is not instrumented: its own threads and locks are invisible to the sanitizer,
# so only what our code and the test share is judged.
# llvmpipe draws on the calling thread: the driver then starts no worker threads of its own,
# and only the threads of the test (each with its own context) run plugin code at once.
export LP_NUM_THREADS=0
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEY_TSAN=ON -DVEY_WERROR=ON \
    -DVEY_BUILD_TOOLS=ON
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target robustness_tests VeyDezuvur
"$build/tests/robustness/robustness_tests" --gtest_filter='*Thread*' "$@"
