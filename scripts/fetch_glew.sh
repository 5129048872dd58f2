#!/usr/bin/env bash
# Fetches GLEW's release sources (Debian's source package, the same version as libglew-dev) once
# into a cache folder and prints the folder that holds include/ and src/glew.c. The plugin builds
# its own static, hidden copy of GLEW from it (Linux and Windows alike), so that its GL function
# table is never shared with a host that uses GLEW too.
# Usage: scripts/fetch_glew.sh CACHE_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[[ $# -eq 1 && -n "$1" ]] || { echo "usage: fetch_glew.sh CACHE_DIR" >&2; exit 2; }
mkdir -p "$1"
cache="$(cd "$1" && pwd)"
version=2.2.0
src="$cache/glew-$version"
if [[ -f "$src/src/glew.c" && -f "$src/include/GL/glew.h" ]]; then
    echo "$src"
    exit 0
fi

"$root/scripts/install_packages.sh" apt xz-utils tar ca-certificates >&2

. "$root/scripts/debian_source.sh"
debian_source_download glew "$cache" "$cache/fetch.log" || { echo "fetch_glew.sh: GLEW's sources are missing" >&2; exit 1; }
[[ -f "$cache/glew_$version.orig.tar.xz" ]] || { echo "fetch_glew.sh: expected glew_$version.orig.tar.xz; the archive has: $(cd "$cache" && ls glew_* 2>/dev/null | tr "\n" " ")" >&2; exit 1; }
tar -C "$cache" -xf "$cache/glew_$version.orig.tar.xz"
[[ -f "$src/src/glew.c" ]] || { echo "fetch_glew.sh: $src/src/glew.c missing after unpacking" >&2; exit 1; }
echo "$src"
