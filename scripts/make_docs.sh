#!/usr/bin/env bash
# Regenerates the pictures of the documentation from renders of the built-in demo:
# docs/parameters.md with one sweep sheet per parameter (docs/params/*.png) and the README's
# pictures (docs/keyed.png, docs/opaque.png, docs/contact.png).
# Usage: scripts/make_docs.sh            the documentation itself
#        scripts/make_docs.sh --check DIR  the same renders at a small size into DIR, leaving
#                                          docs/ alone (CI: the page cannot fall behind the
#                                          plugin's parameters unnoticed)
# Fails when a render fails, when two neighbouring values of a sheet look nearly the same
# (ffrender --distinct) or when the plugin has a parameter the page does not describe.
# Builds the plugin and ffrender first, as scripts/demo.sh does (same folder and flags).
# The documentation costs about 3.2 min of CPU time (8 min on a shared 2-core machine under
# load); --check about 1.2 min (3.5 min there).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEY_BUILD_DIR:-$root/build}"

if [[ "${1:-}" == "--check" ]]; then
    [[ $# -eq 2 ]] || { echo "usage: scripts/make_docs.sh [--check DIR]" >&2; exit 2; }
    docs="$2"
    size=96x54 frames=3 count=3 demoFrames=4 moments=4,12 cell=96x54 distinct=0.5
else
    [[ $# -eq 0 ]] || { echo "usage: scripts/make_docs.sh [--check DIR]" >&2; exit 2; }
    docs="$root/docs"
    # Sweeps render at the size of their cells (240x135); crops render larger so the part fills a cell.
    # --distinct: a mean change of 0.75 levels is a plainly visible change in part of a cell (a few
    # pieces of debris, the tops of the columns); the check's small cells average more away.
    size=256x144 frames=10 count=3 demoFrames=60 moments=10,25,40 cell= distinct=0.75
fi

VEY_PACKAGES="cmake g++ make libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgtest-dev libpng-dev ffmpeg \
    libcpp-httplib-dev nlohmann-json3-dev" \
    VEY_TARGETS="VeyDezuvur ffrender" "$root/scripts/setup.sh" "$build" -DVEY_WERROR=ON >/dev/null
ffrender="$build/tools/ffrender/ffrender"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$docs/params"

failed=()
render() {  # render WHAT ffrender-args...: one line per picture, ffrender's output on failure
    local what="$1"
    shift
    printf '%s ... ' "$what"
    if "$ffrender" --quiet --overwrite "$@" >"$scratch/log" 2>&1; then
        echo "done"
    else
        echo "FAILED"
        cat "$scratch/log" >&2
        failed+=("$what")
    fi
}

# The opaque clip: the demo performer over black, as most VJ footage comes, long enough for the
# last moment a strip shows.
clipFrames=$((${moments##*,} + 1))
render "opaque clip" --size "$size" --frames "$clipFrames" --param Mix=0 --video "$scratch/opaque.mp4"
# The soft clip: the same at a quarter of its contrast, movement the motion detectors' sensitivity
# decides on (the demo's flat colours change by more than its least sensitive threshold).
printf 'soft clip ... '
if ffmpeg -nostdin -loglevel error -y -i "$scratch/opaque.mp4" -vf "eq=contrast=0.25:brightness=-0.1" \
    -c:v libx264 -pix_fmt yuv420p "$scratch/soft.mp4" >"$scratch/log" 2>&1; then
    echo "done"
else
    echo "FAILED"
    cat "$scratch/log" >&2
    exit 1
fi

# The README's pictures: the input (Mix 0) beside the effect (Mix 1), and the demo's contact sheet.
render "keyed picture" --size "$size" --frames "$frames" --param Scope=Person --sweep Mix=0..1:2 \
    --out "$docs/keyed.png"
render "opaque picture" --input "$scratch/opaque.mp4" --frames "$frames" --param Scope=Person \
    --param "Mask Source=Luma Key" --sweep Mix=0..1:2 --out "$docs/opaque.png"
render "demo contact sheet" --size "$size" --frames "$demoFrames" --fps 30 --bpm 124 --param Scope=Person \
    --param Dezuvur=40 --param Studio_3D=0.5 --param Volume_3D=0.4 --out "$scratch/demo"
[[ -f "$scratch/demo/contact.png" ]] && cp "$scratch/demo/contact.png" "$docs/contact.png"

# One row per parameter: name | values | settings under it | input | view | what it does.
# Values: empty for the whole range, FROM..TO for part of it, "labels" for every label,
# "labels FROM..TO" for the labels between two, FROM..TO:N for N values in every size.
# View: empty for one moment; "time" for the moments across (controls that act over time);
# "crop X,Y,W,H" for a close-up where the performer is at that moment (subtle controls).
# Input: empty for the built-in demo, else one of the clips made above (opaque, soft).
table="$scratch/table"
cat >"$table" <<'TABLE'
Dezuvur|10..200|Scope=Person|||Number of columns across the picture
Height||Scope=Person|||Column height
Hue||Scope=Person|||Hue of the columns (a gradient to hue + 0.12 towards the top)
Glow||Scope=Person;Dezuvur=40||crop 0.45,0.1,0.3,0.6|Soft glow of the column colour wherever a column is near
Rim||Scope=Person;Dezuvur=40||crop 0.45,0.1,0.3,0.6|Rim light along the performer's silhouette
Speed||Scope=Person;Dezuvur=40;Height=1||time|How fast the columns rise and fall (each at 0.5 to 1.5 times this)
Dim||Scope=Person|||Darkening of the performer
Volume_3D||Scope=Person;Dezuvur=40||crop 0.45,0.1,0.3,0.6|3D volume shading of the columns and the performer
Mix||Scope=Person|||Blend from the input (0) to the effect (1)
Motion_Mode|labels|Scope=Person|||Motion shows the effect only where the picture moves
Motion||Scope=Person;Motion_Mode=Motion||time|Strength of the motion reveal: at 1 still parts show the input
Motion_Sens|0..1:2|Scope=Person;Motion_Mode=Motion;Mask_Source=Luma Key;Luma_Key=0.03|soft|time|Sensitivity of the motion detectors: at 0 only strong changes count as motion, at 1 faint ones do. It decides on soft, low-contrast movement, so here on the opaque clip at a quarter of its contrast (the demo performer's flat colours change by more than the least sensitive threshold wherever it moves)
Motion_Decay|0.5..0.99|Scope=Person;Motion_Mode=Motion||time|How long motion trails last (below 0.5 they are gone within a frame or two)
Studio_3D||Scope=Person;Dezuvur=40||crop 0.45,0.1,0.3,0.6|Studio 3D look laid over the finished effect
Debris||Scope=Person;Material=Fragment||time|How many pieces break off the moving silhouette (nothing while Material is None)
Collide||Scope=Person;Material=Solid;Debris=1||time|How strongly pieces bounce off the body, floor and frame sides
Ground|0..1:2|Scope=Person;Material=Solid;Debris=1||time|Above 0.5 the pieces land on a floor
Material|labels|Scope=Person;Debris=1||time|What the pieces are made of; None switches debris off, Auto is Digital for this effect
Edge_Smooth||Scope=Person||time|Temporal smoothing of the mask's edges, on the moving performer
Inertia||Scope=Person||time|How far the picture lags and overshoots with the moving body
Scope|labels||||Full Frame: the whole picture is the performer (no columns); Person: the keyed performer only
Mask_Source|labels|Scope=Person|opaque||How the performer is keyed: by the input's alpha, or by a luma key (here on the opaque clip)
Luma_Key|0..0.4|Scope=Person;Mask_Source=Luma Key|opaque||Threshold of the luma key (here on the opaque clip)
Render_Scale|labels Full..50%|Scope=Person;Dezuvur=40||crop 0.5,0.1,0.2,0.35|The scale the effect renders at (Auto, not shown, is Full below about 3840x2160), in a close-up where the softer 75% and 50% show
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
    echo "performer over black). Each picture shows a render at several values of one parameter, every"
    echo "other parameter at its default except the settings named with it, drawn over black: frame"
    echo "$((frames - 1)) in one row, or, for the controls that act over time, one row per value with"
    echo "frames ${moments//,/, } across; the subtle ones are shown close up. Make your own with \`ffrender --sweep\` (see"
    echo "[ffrender.md](ffrender.md#exploring-a-parameter---sweep)); ranges and defaults are in the"
    echo "[README](../README.md#parameters)."
    echo
} >"$page"
while IFS='|' read -r name range settings input view what; do
    case "$range" in
        labels) sweep="$name" ;;
        labels\ *) sweep="$name=${range#labels }" ;;
        "") sweep="$name:$count" ;;
        *:*) sweep="$name=$range" ;;
        *) sweep="$name=$range:$count" ;;
    esac
    args=(--sweep "$sweep" --out "$docs/params/$name.png" --distinct "$distinct")
    [[ -n "$input" ]] && args+=(--input "$scratch/$input.mp4")
    case "$view" in
        time) args+=(--moments "$moments") ;;
        crop*)
            crop="${view#crop }"
            args+=(--frames "$frames" --crop "$crop")
            # At the check's size the crop still fills a small cell: the render grows by 1 / W, 1 / H.
            if [[ -n "$cell" ]]; then
                args+=(--size "$(awk -F, -v c="$cell" \
                    'BEGIN {split(c, s, "x")} {printf "%dx%d", s[1] / $3 + 0.5, s[2] / $4 + 0.5}' <<<"$crop")")
            fi
            ;;
        *) args+=(--frames "$frames" ${cell:+--size "$cell"}) ;;
    esac
    shown=()
    IFS=';' read -r -a pairs <<<"$settings"
    for pair in "${pairs[@]}"; do
        [[ -n "$pair" ]] || continue
        args+=(--param "$pair")
        shown+=("\`$pair\`")
    done
    render "$name" "${args[@]}"
    {
        echo "## ${name//_/ }"
        echo
        echo "$what.${shown[*]:+ Rendered with ${shown[*]}.}"
        echo
        echo "![${name//_/ } swept](params/$name.png)"
        echo
    } >>"$page"
done <"$table"
if ((${#failed[@]})); then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
cp "$page" "$docs/parameters.md"
echo "Wrote $docs/parameters.md and its pictures in $docs/params/"
