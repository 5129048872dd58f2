#!/usr/bin/env bash
# Fetches libpng's sources (Debian's source package, with Debian's patches applied: the same
# libpng as libpng-dev) once into a cache folder and prints the folder that holds png.c. The
# Windows build compiles ffrender's own static libpng from it, since Debian ships no libpng for
# mingw-w64.
# Usage: scripts/fetch_libpng.sh CACHE_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[[ $# -eq 1 && -n "$1" ]] || { echo "usage: fetch_libpng.sh CACHE_DIR" >&2; exit 2; }
mkdir -p "$1"
cache="$(cd "$1" && pwd)"
src="$cache/libpng-src"
if [[ -f "$src/png.c" && -f "$src/scripts/pnglibconf.h.prebuilt" ]]; then
    echo "$src"
    exit 0
fi

# dpkg-dev unpacks the package and applies Debian's patches (security fixes among them).
"$root/scripts/install_packages.sh" apt dpkg-dev xz-utils tar ca-certificates >&2

. "$root/scripts/debian_source.sh"
debian_source_download libpng1.6 "$cache" "$cache/fetch-libpng.log" ||
    { echo "fetch_libpng.sh: libpng's sources are missing" >&2; exit 1; }
# apt checked the files against the archive's signed index, so the .dsc's own signature is not
# checked again (that would need the maintainers' keys).
dsc="$(cd "$cache" && ls -t libpng1.6_*.dsc 2>/dev/null | head -n 1)" || true
[[ -n "$dsc" ]] || { echo "fetch_libpng.sh: apt left no libpng1.6_*.dsc in $cache" >&2; exit 1; }
rm -rf "$src"
if ! (cd "$cache" && dpkg-source --no-check -x "$dsc" "$src") >"$cache/unpack-libpng.log" 2>&1; then
    echo "fetch_libpng.sh: could not unpack $dsc; dpkg-source said:" >&2
    tail -n 20 "$cache/unpack-libpng.log" >&2
    exit 1
fi
[[ -f "$src/png.c" && -f "$src/scripts/pnglibconf.h.prebuilt" ]] ||
    { echo "fetch_libpng.sh: $src/png.c or scripts/pnglibconf.h.prebuilt missing after unpacking" >&2; exit 1; }
echo "$src"
