#!/usr/bin/env bash
# Regenerates the pictures of the documentation from renders of the built-in demo:
# docs/parameters.md with one sweep sheet per parameter (docs/params/*.png) and the README's
# pictures (docs/keyed.png, docs/opaque.png, docs/contact.png).
# Usage: scripts/make_docs.sh            the documentation itself
#        scripts/make_docs.sh --check DIR  the same renders at a small size into DIR, leaving
#                                          docs/ alone (CI: the page cannot fall behind the
#                                          plugin's parameters unnoticed)
# Fails when a render fails or when the plugin has a parameter the page does not describe.
# Builds the plugin and ffrender first, as scripts/demo.sh does (same folder and flags).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEY_BUILD_DIR:-$root/build}"

if [[ "${1:-}" == "--check" ]]; then
    [[ $# -eq 2 ]] || { echo "usage: scripts/make_docs.sh [--check DIR]" >&2; exit 2; }
    docs="$2"
    size=96x54 frames=3 debrisFrames=3 count=2 demoFrames=4
else
    [[ $# -eq 0 ]] || { echo "usage: scripts/make_docs.sh [--check DIR]" >&2; exit 2; }
    docs="$root/docs"
    size=256x144 frames=16 debrisFrames=24 count=5 demoFrames=90
fi

VEY_PACKAGES="cmake g++ make libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgtest-dev libpng-dev ffmpeg" \
    VEY_TARGETS="VeyDezuvur ffrender" "$root/scripts/setup.sh" "$build" -DVEY_WERROR=ON >/dev/null
ffrender="$build/tools/ffrender/ffrender"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$docs/params"

render() {  # render WHAT ffrender-args...: one line per picture, ffrender's output on failure
    local what="$1"
    shift
    printf '%s ... ' "$what"
    if "$ffrender" --quiet --background black "$@" >"$scratch/log" 2>&1; then
        echo "done"
    else
        echo "FAILED"
        cat "$scratch/log" >&2
        exit 1
    fi
}

# The opaque clip: the demo performer over black, as most VJ footage comes.
render "opaque clip" --size "$size" --frames "$frames" --param Mix=0 --video "$scratch/opaque.mp4"

# The README's pictures: the input (Mix 0) beside the effect (Mix 1), and the demo's contact sheet.
render "keyed picture" --size "$size" --frames "$frames" --param Scope=Person --sweep Mix=0..1:2 \
    --out "$docs/keyed.png"
render "opaque picture" --input "$scratch/opaque.mp4" --frames "$frames" --param Scope=Person \
    --param "Mask Source=Luma Key" --sweep Mix=0..1:2 --out "$docs/opaque.png"
render "demo contact sheet" --size "$size" --frames "$demoFrames" --fps 30 --bpm 124 --param Scope=Person \
    --param Dezuvur=40 --param Studio_3D=0.5 --param Volume_3D=0.4 --out "$scratch/demo"
cp "$scratch/demo/contact.png" "$docs/contact.png"

# One row per parameter: name | values | settings under it | input | what it does.
# Values: empty for the whole range, FROM..TO for part of it, "labels" for every label.
table="$scratch/table"
cat >"$table" <<'TABLE'
Dezuvur|10..200|Scope=Person||Number of columns across the picture
Height||Scope=Person||Column height
Hue||Scope=Person||Hue of the columns (a gradient to hue + 0.12 towards the top)
Glow||Scope=Person||Soft glow of the column colour wherever a column is near
Rim||Scope=Person||Rim light along the performer's silhouette
Speed||Scope=Person||How fast the columns rise and fall (each at 0.5 to 1.5 times this)
Dim||Scope=Person||Darkening of the performer
Volume_3D||Scope=Person||3D volume shading of the columns and the performer
Mix||Scope=Person||Blend from the input (0) to the effect (1)
Motion_Mode|labels|Scope=Person||Motion shows the effect only where the picture moves
Motion||Scope=Person;Motion_Mode=Motion||Strength of the motion reveal: at 1 still parts show the input
Motion_Sens||Scope=Person;Motion_Mode=Motion||Sensitivity of the motion detectors
Motion_Decay||Scope=Person;Motion_Mode=Motion||How long motion trails last
Studio_3D||Scope=Person||Studio 3D look laid over the finished effect
Debris||Scope=Person;Material=Auto||How many pieces break off the moving silhouette (nothing while Material is None)
Collide||Scope=Person;Material=Auto||How strongly pieces bounce off the body, floor and frame sides
Ground||Scope=Person;Material=Auto||Above 0.5 the pieces land on a floor
Material|labels|Scope=Person||What the pieces are made of; None switches debris off, Auto is Digital for this effect
Edge_Smooth||Scope=Person||Temporal smoothing of the mask's edges
Inertia||Scope=Person||How far the picture lags and overshoots with the moving body
Scope|labels|||Full Frame: the whole picture is the performer (no columns); Person: the keyed performer only
Mask_Source|labels|Scope=Person|opaque|How the performer is keyed: by the input's alpha, or by a luma key (here on the opaque clip)
Luma_Key|0..0.4|Scope=Person;Mask_Source=Luma Key|opaque|Threshold of the luma key (here on the opaque clip)
Render_Scale|labels|Scope=Person||The scale the effect renders at; Auto holds very large outputs near 3840x2160
TABLE

# Every parameter the plugin declares must have its row, and every row its parameter.
"$ffrender" --list | awk '/^Parameters/ {on = 1; next} on && $1 ~ /^[0-9]+$/ {print $2}' >"$scratch/declared"
cut -d'|' -f1 "$table" >"$scratch/described"
if ! diff -u "$scratch/declared" "$scratch/described" >"$scratch/diff"; then
    echo "docs/parameters.md is out of step with the plugin's parameters (- declared, + described):" >&2
    cat "$scratch/diff" >&2
    exit 1
fi

page="$scratch/parameters.md"
{
    echo "# Parameters in pictures"
    echo
    echo "Made by \`scripts/make_docs.sh\` from the built-in demo performer (the opaque clip is the same"
    echo "performer over black). Each picture shows one moment of a render at several values of one"
    echo "parameter: frame $((frames - 1)) ($((debrisFrames - 1)) for the debris controls), every other parameter at its default except"
    echo "the settings named with it, drawn over black. Make your own with \`ffrender --sweep\` (see"
    echo "[ffrender.md](ffrender.md#exploring-a-parameter---sweep)); ranges and defaults are in the"
    echo "[README](../README.md#parameters)."
    echo
} >"$page"
while IFS='|' read -r name range settings input what; do
    args=(--size "$size" --frames "$frames" --out "$docs/params/$name.png")
    case "$range" in
        labels) sweep="$name" ;;
        "") sweep="$name:$count" ;;
        *) sweep="$name=$range:$count" ;;
    esac
    [[ "$settings" == *Material=Auto* ]] && args[3]="$debrisFrames"
    [[ "$input" == opaque ]] && args=(--input "$scratch/opaque.mp4" "${args[@]:2}")
    shown=()
    IFS=';' read -r -a pairs <<<"$settings"
    for pair in "${pairs[@]}"; do
        [[ -n "$pair" ]] || continue
        args+=(--param "$pair")
        shown+=("\`$pair\`")
    done
    render "$name" --sweep "$sweep" "${args[@]}"
    {
        echo "## ${name//_/ }"
        echo
        echo "$what.${shown[*]:+ Rendered with ${shown[*]}.}"
        echo
        echo "![${name//_/ } swept](params/$name.png)"
        echo
    } >>"$page"
done <"$table"
cp "$page" "$docs/parameters.md"
echo "Wrote $docs/parameters.md and its pictures in $docs/params/"
