#!/usr/bin/env bash
# Installs what is missing, builds, and renders the built-in demo through the plugin.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" "$root/build"
out="$root/out/demo"
"$root/build/tools/ffrender/ffrender" --out "$out" --frames 90 --fps 30 --bpm 124 \
    --param Scope=Person --param Dezuvur=40 --param Studio_3D=0.5 --param Volume_3D=0.4 "$@"
echo "Frames and contact sheet: $out (contact sheet: $out/contact.png)"
