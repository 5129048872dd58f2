#!/usr/bin/env bash
# Fetches GLEW's release sources (Debian's source package, the same version as libglew-dev) once
# into a cache folder and prints the folder that holds include/ and src/glew.c. The plugin builds
# its own static, hidden copy of GLEW from it (Linux and Windows alike), so that its GL function
# table is never shared with a host that uses GLEW too.
# Usage: scripts/fetch_glew.sh CACHE_DIR
# The system's apt configuration is left untouched: the source index goes to CACHE_DIR.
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

# The Debian archive this system already installs from, from either configuration style.
uri=""
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    uri="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)"
fi
if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
    uri="$(awk '$1 == "deb" && $0 ~ /bookworm/ && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)"
fi
[[ -n "$uri" ]] || { echo "fetch_glew.sh: no Debian archive found in /etc/apt" >&2; exit 1; }

apt_dir="$cache/apt"
mkdir -p "$apt_dir/etc" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\n' "$uri"
    [[ -f "$keyring" ]] && printf 'Signed-By: %s\n' "$keyring"
} >"$apt_dir/etc/src.sources"
opts=(-o "Dir::Etc::SourceParts=$apt_dir/etc" -o Dir::Etc::SourceList=/dev/null
      -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)

log="$cache/fetch.log"
if ! { apt-get "${opts[@]}" update &&
       (cd "$cache" && apt-get "${opts[@]}" source --download-only glew); } >"$log" 2>&1; then
    echo "fetch_glew.sh: could not download GLEW's source package; apt said:" >&2
    tail -n 20 "$log" >&2
    exit 1
fi
[[ -f "$cache/glew_$version.orig.tar.xz" ]] || { echo "fetch_glew.sh: expected glew_$version.orig.tar.xz; the archive has: $(cd "$cache" && ls glew_* 2>/dev/null | tr "\n" " ")" >&2; exit 1; }
tar -C "$cache" -xf "$cache/glew_$version.orig.tar.xz"
[[ -f "$src/src/glew.c" ]] || { echo "fetch_glew.sh: $src/src/glew.c missing after unpacking" >&2; exit 1; }
echo "$src"
