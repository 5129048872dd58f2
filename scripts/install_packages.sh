#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing (root or sudo), one line per
# step; the package manager's own output goes to a log that is shown only when a step fails.
# Usage: scripts/install_packages.sh PACKAGE...
#   VEY_INSTALL_LOG  the log file (default: a file under /tmp, named on failure)
set -euo pipefail
missing=()
for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
((${#missing[@]})) || exit 0
sudo=""
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=sudo
fi
log="${VEY_INSTALL_LOG:-/tmp/vey-install-packages.log}"
: >"$log"
export DEBIAN_FRONTEND=noninteractive

step() {
    local what="$1"
    shift
    local start=$SECONDS
    printf '%s ... ' "$what"
    if "$@" >>"$log" 2>&1; then
        echo "done ($((SECONDS - start)) s)"
    else
        echo "FAILED"
        echo "--- last lines of $log:" >&2
        tail -n 30 "$log" >&2
        echo "--- the whole output is in $log" >&2
        exit 1
    fi
}

step "Updating the package lists" $sudo apt-get update
step "Installing ${#missing[@]} package(s): ${missing[*]}" \
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
