#!/usr/bin/env bash
# Runs a Windows program under Wine in the environment scripts/test_windows.sh prepares (its
# own Wine prefix, display and home); ctest of the Windows build runs every test program
# through this.
set -euo pipefail
if [[ -z "${WINEPREFIX:-}" || -z "${DISPLAY:-}" ]]; then
    echo "wine_run.sh: no Wine environment: run the Windows tests with scripts/test_windows.sh" >&2
    exit 2
fi
exec wine "$@"
