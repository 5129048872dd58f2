#!/usr/bin/env bash
# Fetches cpp-httplib's sources (Debian's source package, with Debian's patches applied: the
# same release as libcpp-httplib-dev) once into a cache folder and prints the folder that holds
# the single-file httplib.h. libcpp-httplib-dev installs a header that needs its compiled Linux
# library; the Windows build uses this header in its header-only form instead.
# Usage: scripts/fetch_httplib.sh CACHE_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[[ $# -eq 1 && -n "$1" ]] || { echo "usage: fetch_httplib.sh CACHE_DIR" >&2; exit 2; }
mkdir -p "$1"
cache="$(cd "$1" && pwd)"
src="$cache/httplib-src"
if [[ -f "$src/httplib.h" ]]; then
    echo "$src"
    exit 0
fi

# dpkg-dev unpacks the package and applies Debian's patches (security fixes among them).
"$root/scripts/install_packages.sh" apt dpkg-dev xz-utils tar ca-certificates >&2

. "$root/scripts/debian_source.sh"
debian_source_download cpp-httplib "$cache" "$cache/fetch-httplib.log" ||
    { echo "fetch_httplib.sh: cpp-httplib's sources are missing" >&2; exit 1; }
# apt checked the files against the archive's signed index, so the .dsc's own signature is not
# checked again (that would need the maintainers' keys).
dsc="$(cd "$cache" && ls -t cpp-httplib_*.dsc 2>/dev/null | head -n 1)" || true
[[ -n "$dsc" ]] || { echo "fetch_httplib.sh: apt left no cpp-httplib_*.dsc in $cache" >&2; exit 1; }
rm -rf "$src"
if ! (cd "$cache" && dpkg-source --no-check -x "$dsc" "$src") >"$cache/unpack-httplib.log" 2>&1; then
    echo "fetch_httplib.sh: could not unpack $dsc; dpkg-source said:" >&2
    tail -n 20 "$cache/unpack-httplib.log" >&2
    exit 1
fi
[[ -f "$src/httplib.h" ]] || { echo "fetch_httplib.sh: $src/httplib.h missing after unpacking" >&2; exit 1; }
echo "$src"
