#!/usr/bin/env bash
# Installs what is missing, builds, and renders the built-in demo through the plugin.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" "$root/build"
out="$root/out/demo"
"$root/build/tools/ffrender/ffrender" --out "$out" --frames 90 --fps 30 --bpm 124 \
    --param Scope=Person --param Motion_Mode=Motion --param Motion=0.6 --param Studio_3D=0.5 "$@"
echo "Frames and contact sheet: $out (contact sheet: $out/contact.png)"
