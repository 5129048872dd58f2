#!/usr/bin/env bash
# Checks every GLSL stage of a dump folder with glslangValidator, an independent compiler.
# Usage: scripts/check_glsl.sh DIR [DUMP_PROGRAMS]
#   With DUMP_PROGRAMS (the dump-programs executable), DIR is emptied and filled by it first.
#   GLSLANG_VALIDATOR may name the validator; otherwise it is looked up on PATH.
# Exit: 0 every stage valid, 1 a stage failed (or the dump failed, or there was nothing to
# check), 2 usage error, 77 no validator (reported as a skip, with the reason printed).
set -uo pipefail

if [[ $# -lt 1 || $# -gt 2 || -z "$1" ]]; then
    echo "usage: check_glsl.sh DIR [DUMP_PROGRAMS]" >&2
    exit 2
fi
dir="$1"
dump="${2:-}"

validator="${GLSLANG_VALIDATOR:-}"
if [[ -z "$validator" ]]; then
    validator="$(command -v glslangValidator || true)"
fi
if [[ -z "$validator" || ! -x "$validator" ]]; then
    echo "SKIPPED: glslangValidator not found (install glslang-tools); no stage was checked"
    exit 77
fi

if [[ -n "$dump" ]]; then
    rm -rf "$dir"
    if ! "$dump" "$dir" >/dev/null; then
        echo "FAILED: $dump $dir did not complete" >&2
        exit 1
    fi
fi

shopt -s nullglob
stages=("$dir"/*.vert "$dir"/*.frag)
if ((${#stages[@]} == 0)); then
    echo "FAILED: no .vert or .frag file in $dir" >&2
    exit 1
fi

failed=0
for stage in "${stages[@]}"; do
    # An empty file would pass the validator; no real stage is empty.
    if [[ ! -s "$stage" ]]; then
        echo "FAIL $stage: empty"
        failed=$((failed + 1))
        continue
    fi
    if output="$("$validator" "$stage" 2>&1)"; then
        echo "ok   $stage"
    else
        echo "FAIL $stage"
        echo "$output"
        failed=$((failed + 1))
    fi
done
echo "${#stages[@]} stages checked, $failed failed"
((failed == 0))
