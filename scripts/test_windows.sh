#!/usr/bin/env bash
# Builds VeyDezuvur.dll, ffrender.exe and the Windows test programs, then proves the DLL in a
# Windows host under Wine + Xvfb (Mesa's software renderer, no GPU): the DLL's exports and
# imports, the Windows host tests, the frames of the reference configurations compared with the
# Linux plugin's, and ffrender.exe's demo compared with the Linux ffrender's. Installs what is missing (Debian 12). Wine's own chatter on stderr is ignored:
# verdicts come from exit codes and the test programs' output.
# Usage: scripts/test_windows.sh      (build folders: build-windows/, build/ for the Linux side)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEY_WINDOWS_BUILD_DIR:-$root/build-windows}"
linux_build="${VEY_BUILD_DIR:-$root/build}"
# Largest per-channel difference (of 255) allowed between the Linux and the Windows frames.
tolerance="${VEY_FRAME_TOLERANCE:-2}"
start=$SECONDS
step() { echo "=== windows: $1 ($((SECONDS - start)) s)"; }

step "packages"
# The Linux side configures the whole project (its tests included) for the reference renderer.
"$root/scripts/install_packages.sh" wine wine64 xvfb xauth libgl1-mesa-dri cmake g++ make libglew-dev \
    libegl-dev libgl-dev libegl-mesa0 libgtest-dev libpng-dev libcpp-httplib-dev nlohmann-json3-dev

step "build the DLL and the Windows test programs"
"$root/scripts/build_windows.sh" "$build" -DVEY_BUILD_TESTS=ON -DVEY_BUILD_TOOLS=ON

step "build the Linux plugin and reference renderer"
if [[ ! -f "$linux_build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
fi
cmake --build "$linux_build" --target VeyDezuvur vey_reference_frames ffrender vey_png_compare -j "$(nproc 2>/dev/null || echo 2)"

# Wine keeps everything in the build folder: its prefix and the home folder it links the
# user's Documents to, so nothing is written into the user's own.
mkdir -p "$build/wine/home"
export WINEPREFIX="$build/wine/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="$build/wine/home"
unset FX_PERF FX_PASS_TIMES FX_DEMO_CLOCK

# One X server and one persistent wineserver for every run: a cold start per program would
# cost several seconds each.
display=""
for n in $(seq 91 160); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=$n; break; fi
done
[[ -n "$display" ]] || { echo "test_windows.sh: no free X display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do
    [[ -e /tmp/.X11-unix/X$display ]] && break
    sleep 0.1
done
[[ -e /tmp/.X11-unix/X$display ]] || { echo "test_windows.sh: Xvfb did not start" >&2; exit 1; }

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    step "create the Wine prefix (once)"
    wine wineboot --init </dev/null >/dev/null 2>&1
    wineserver -w
fi
wineserver -p </dev/null >/dev/null 2>&1
# Wine's background services start with the first program and keep its standard streams:
# start them here, so no test's output pipe is held open after the test ends.
wine wineboot </dev/null >/dev/null 2>&1

step "tests under Wine"
(cd "$build" && ctest --output-on-failure --timeout 600)

step "frames: Windows DLL against the Linux plugin"
frames="$build/frames"
rm -rf "$frames"
mkdir -p "$frames/windows" "$frames/linux"
wine "$build/tests/windows/vey_reference_frames.exe" render "Z:$build/VeyDezuvur.dll" "Z:$frames/windows" \
    2> >(grep -v -e '^X connection to' -e '^$' >&2)
"$linux_build/tests/windows/vey_reference_frames" render "$linux_build/VeyDezuvur.so" "$frames/linux"
"$linux_build/tests/windows/vey_reference_frames" compare "$frames/linux" "$frames/windows" "$tolerance"

# The demo's command line (scripts/demo.sh) at a small size, on the host's clock so that both
# renders are the same picture.
step "ffrender.exe: the demo against the Linux ffrender"
demo=(--size 160x90 --frames 6 --fps 30 --bpm 124 --param Scope=Person --param Dezuvur=40 --param Studio_3D=0.5
      --param Volume_3D=0.4 --quiet)
renders="$build/ffrender-demo"
rm -rf "$renders"
mkdir -p "$renders"
FX_DEMO_CLOCK=1 wine "$build/ffrender.exe" --out "Z:$renders/windows" "${demo[@]}" \
    2> >(grep -v -e '^X connection to' -e '^$' >&2)
FX_DEMO_CLOCK=1 "$linux_build/tools/ffrender/ffrender" --out "$renders/linux" "${demo[@]}"
expected="contact.png frame_0000.png frame_0001.png frame_0002.png frame_0003.png frame_0004.png frame_0005.png"
got="$(cd "$renders/windows" && echo *.png)"
[[ "$got" == "$expected" ]] || { echo "ffrender.exe wrote '$got', expected '$expected'" >&2; exit 1; }
"$linux_build/tests/windows/vey_png_compare" "$renders/linux" "$renders/windows" "$tolerance" 160x90

# Wine's PATH is its own (plus WINEPATH), so no ffmpeg.exe is on it here.
step "ffrender.exe: --video without ffmpeg.exe"
status=0
env -u WINEPATH wine "$build/ffrender.exe" --out "Z:$renders/no-ffmpeg" --video "Z:$renders/no-ffmpeg/demo.mp4" \
    "${demo[@]}" 2>"$renders/no-ffmpeg.err" || status=$?
said="$(grep -v -e '^X connection to' -e '^$' "$renders/no-ffmpeg.err" || true)"
echo "exit code $status: $said"
[[ $status -eq 1 && "$said" == *"ffmpeg.exe and ffprobe.exe, which are not on PATH"* ]] ||
    { echo "ffrender.exe did not refuse --video with its message" >&2; exit 1; }
[[ ! -e "$renders/no-ffmpeg" ]] || { echo "ffrender.exe wrote into $renders/no-ffmpeg before refusing" >&2; exit 1; }

# The live page: the server answers a small client on the loopback address.
step "ffrender.exe --serve: the page and one frame"
python3 "$root/tests/windows/serve_smoke.py" "$root/tools/ffrender/web/index.html" \
    wine "$build/ffrender.exe" --serve --listen 127.0.0.1:0 --size 160x90 --param Scope=Person \
    2> >(grep -v -e '^X connection to' -e '^$' >&2)

step "passed"
