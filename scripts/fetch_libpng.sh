#!/usr/bin/env bash
# Fetches libpng's sources (Debian's source package, with Debian's patches applied: the same
# libpng as libpng-dev) once into a cache folder and prints the folder that holds png.c. The
# Windows build compiles ffrender's own static libpng from it, since Debian ships no libpng for
# mingw-w64.
# Usage: scripts/fetch_libpng.sh CACHE_DIR
set -euo pipefail
[[ $# -eq 1 && -n "$1" ]] || { echo "usage: fetch_libpng.sh CACHE_DIR" >&2; exit 2; }
mkdir -p "$1"
. "$(dirname "${BASH_SOURCE[0]}")/debian_source.sh"
debian_source_unpack libpng1.6 "$(cd "$1" && pwd)" libpng png.c scripts/pnglibconf.h.prebuilt
