#!/usr/bin/env bash
# Regenerates plugin/thumbnail.png, the picture hosts show for the effect in their browsers:
# one frame of the built-in demo rendered through the built plugin, over black, scaled to
# 160x90. The build embeds the PNG into the plugin (cmake/EmbedThumbnail.cmake).
# Usage: scripts/make_thumbnail.sh [build-dir]   (default: build; built first if needed)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
"$root/scripts/install_packages.sh" ffmpeg
[ -x "$build/tools/ffrender/ffrender" ] || "$root/scripts/setup.sh" "$build"
cmake --build "$build" --target VeyDezuvur ffrender -j "$(nproc 2>/dev/null || echo 2)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/ffrender/ffrender" --out "$work" --frames 48 --fps 30 --bpm 124 --quiet \
    --param Scope=Person --param Studio_3D=0.5
last="$(ls "$work"/frame_*.png | tail -n 1)"
ffmpeg -loglevel error -y -f lavfi -i color=black:s=640x360 -i "$last" \
    -filter_complex "[0][1]overlay=format=auto,scale=160:90:flags=area,format=rgba" \
    -frames:v 1 "$root/plugin/thumbnail.png"
echo "wrote $root/plugin/thumbnail.png from $(basename "$last")"
