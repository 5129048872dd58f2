#!/usr/bin/env bash
# Fetches libpng's sources (Debian's source package, with Debian's patches applied: the same
# libpng as libpng-dev) once into a cache folder and prints the folder that holds png.c. The
# Windows build compiles ffrender's own static libpng from it, since Debian ships no libpng for
# mingw-w64.
# Usage: scripts/fetch_libpng.sh CACHE_DIR
# The system's apt configuration is left untouched: the source index goes to CACHE_DIR.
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

# The Debian archive this system already installs from, from either configuration style.
uri=""
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    uri="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)"
fi
if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
    uri="$(awk '$1 == "deb" && $0 ~ /bookworm/ && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)"
fi
[[ -n "$uri" ]] || { echo "fetch_libpng.sh: no Debian archive found in /etc/apt" >&2; exit 1; }

apt_dir="$cache/apt"
mkdir -p "$apt_dir/etc" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\n' "$uri"
    [[ -f "$keyring" ]] && printf 'Signed-By: %s\n' "$keyring"
} >"$apt_dir/etc/src.sources"
opts=(-o "Dir::Etc::SourceParts=$apt_dir/etc" -o Dir::Etc::SourceList=/dev/null
      -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)

# apt checked the files against the archive's signed index, so the .dsc's own signature is not
# checked again (that would need the maintainers' keys).
log="$cache/fetch-libpng.log"
if ! { apt-get "${opts[@]}" update &&
       (cd "$cache" && apt-get "${opts[@]}" source --download-only libpng1.6) &&
       dsc="$(cd "$cache" && ls -t libpng1.6_*.dsc | head -n 1)" &&
       rm -rf "$src" && (cd "$cache" && dpkg-source --no-check -x "$dsc" "$src"); } >"$log" 2>&1; then
    echo "fetch_libpng.sh: could not download or unpack libpng's source package; the log says:" >&2
    tail -n 20 "$log" >&2
    exit 1
fi
[[ -f "$src/png.c" && -f "$src/scripts/pnglibconf.h.prebuilt" ]] ||
    { echo "fetch_libpng.sh: $src/png.c or scripts/pnglibconf.h.prebuilt missing after unpacking" >&2; exit 1; }
echo "$src"
