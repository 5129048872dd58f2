#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the plugin's own sources (not the
# tests or tools), using the compile commands of a configured build. Any finding fails.
# Usage: scripts/tidy.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
"$root/scripts/install_packages.sh" clang-tidy cmake g++ make libglew-dev libegl-dev libgl-dev libgtest-dev libpng-dev libcpp-httplib-dev nlohmann-json3-dev
if [[ ! -f "$build/compile_commands.json" ]]; then
    cmake -S "$root" -B "$build" >/dev/null
fi
# The embedded shader texts are generated at build time; the sources include them.
cmake --build "$build" --target vey_glsl >/dev/null
cd "$root"
# Listed from the folders, not from git: a fresh machine or a source archive may have no git.
mapfile -t sources < <(find ffgl framework pipeline debris diagnostics effects plugin -name '*.cpp' -type f | sort)
[[ ${#sources[@]} -gt 0 ]] || { echo "tidy.sh: no sources found under $root" >&2; exit 1; }
jobs="$(nproc 2>/dev/null || echo 2)"
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet
echo "clang-tidy: ${#sources[@]} files clean"
