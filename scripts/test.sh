#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test.
# Same build folder and flags as scripts/demo.sh: what the demo built is not built again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEY_BUILD_DIR:-$root/build}"
# The serve page's test drives a real browser: Debian's chromium over its DevTools protocol.
"$root/scripts/install_packages.sh" chromium python3-websocket
"$root/scripts/setup.sh" "$build" -DVEY_WERROR=ON
cd "$build"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 900
