#!/usr/bin/env bash
# Fetches cpp-httplib's sources (Debian's source package, with Debian's patches applied: the
# same release as libcpp-httplib-dev) once into a cache folder and prints the folder that holds
# the single-file httplib.h. libcpp-httplib-dev installs a header that needs its compiled Linux
# library; the Windows build uses this header in its header-only form instead.
# Usage: scripts/fetch_httplib.sh CACHE_DIR
set -euo pipefail
[[ $# -eq 1 && -n "$1" ]] || { echo "usage: fetch_httplib.sh CACHE_DIR" >&2; exit 2; }
mkdir -p "$1"
. "$(dirname "${BASH_SOURCE[0]}")/debian_source.sh"
debian_source_unpack cpp-httplib "$(cd "$1" && pwd)" httplib httplib.h
