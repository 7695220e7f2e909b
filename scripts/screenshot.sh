#!/usr/bin/env bash
# Makes docs/screenshot.png: the real program's window and its plot window
# after a calculation of the worked example (on 40 intervals), on a virtual
# X display (Xvfb) with a plain window manager (openbox). Installs what it
# needs (Debian 12, as root or through sudo) and builds the program first.
# Usage: bash scripts/screenshot.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"

need=(xvfb xdotool openbox imagemagick)
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target platefield >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A free display number.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
export DISPLAY=":$display"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
Xvfb "$DISPLAY" -screen 0 1700x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break || sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The worked example on a finer grid, for a smooth plot.
sed 's/^5\r$/40\r/' docs/plate.dn >"$work/plate.dn"
LANG=C.UTF-8 ./build/platefield "$work/plate.dn" >/dev/null 2>&1 &
pids+=($!)
main="$(xdotool search --sync --onlyvisible --pid "${pids[-1]}" | head -n 1)"
sleep 1
xdotool windowmove "$main" 0 0
xdotool windowactivate --sync "$main"
# Tab from the grid to the button "Расчет" and press it.
xdotool key --window "$main" Tab space
sleep 1
# Меню > График: the sixth item of the menu.
xdotool mousemove --window "$main" 20 10 click 1
sleep 0.5
xdotool key Down Down Down Down Down Down Return
sleep 2
plot="$(xdotool search --onlyvisible --pid "${pids[-1]}" | grep -v "^$main\$" | tail -n 1)"
xdotool windowmove "$plot" 770 0
sleep 1
import -window root "$work/shot.png"
# Cut to the two windows.
convert "$work/shot.png" -trim +repage "$out"
echo "Wrote $out"
