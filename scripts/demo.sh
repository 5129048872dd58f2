#!/usr/bin/env bash
# Installs what is missing, builds the plugin and ffrender only, and renders the built-in demo
# through the plugin. Extra arguments go to ffrender (e.g. --video out/demo.mp4).
# The build folder and flags are scripts/test.sh's, so the tests later reuse this build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEY_BUILD_DIR:-$root/build}"
packages="cmake g++ make libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgtest-dev libpng-dev
    libcpp-httplib-dev nlohmann-json3-dev"
# ffmpeg is large: only a video in or out needs it.
for arg in "$@"; do
    case "$arg" in --video* | --input*) packages="$packages ffmpeg" ;; esac
done
VEY_PACKAGES="$packages" VEY_TARGETS="VeyDezuvur ffrender" "$root/scripts/setup.sh" "$build" -DVEY_WERROR=ON
out="$root/out/demo"
"$build/tools/ffrender/ffrender" --out "$out" --overwrite --frames 90 --fps 30 --bpm 124 \
    --param Scope=Person --param Dezuvur=40 --param Studio_3D=0.5 --param Volume_3D=0.4 "$@"
echo "Frames and contact sheet: $out (contact sheet: $out/contact.png)"
