#!/usr/bin/env bash
# Starts pelmark under a virtual X display, opens resources/sample.log through "Load...",
# filters it for lines that contain "error" and saves a screenshot of the window.
#   scripts/screenshot.sh [OUTPUT.png]      (default docs/main-window.png)
# Needs Xvfb, xdotool and ImageMagick's import; the program is taken from $PELMARK_BUILD_DIR
# (default build/) and is built there first when missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PELMARK_BUILD_DIR:-$root/build}
output=${1:-$root/docs/main-window.png}
display=:${PELMARK_DISPLAY_NUMBER:-97}
sample=$root/resources/sample.log

if [ ! -x "$build/shell/pelmark" ]; then
    cmake -S "$root" -B "$build" >/dev/null
    cmake --build "$build" -j 2 --target pelmark
fi

Xvfb "$display" -screen 0 1024x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

export DISPLAY=$display
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP WAYLAND_DISPLAY
for _ in $(seq 50); do
    xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.1
done

# Started in the sample's folder, where the open dialog begins.
(cd "$(dirname "$sample")" && LC_ALL=C.UTF-8 exec "$build/shell/pelmark") &
app=$!
window=$(xdotool search --sync --onlyvisible --name "Pelmark" | head -n 1)
xdotool windowfocus --sync "$window"
sleep 0.5

# Load...: the focus starts in the path field, the button is next.
xdotool key --delay 80 Tab space
sleep 1
xdotool type --delay 40 "$(basename "$sample")"
xdotool key Return
sleep 1.5

# Click into the Contains field (fourth row), type, then click "Filter" (bottom left).
eval "$(xdotool getwindowgeometry --shell "$window")"
menu=$((HEIGHT - 473))
# Without a window manager the keyboard focus stays with the closed dialog until it is
# given back to the main window.
give_focus() {
    for _ in $(seq 20); do
        xdotool windowfocus "$window" 2>/dev/null || true
        sleep 0.2
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && return 0
    done
    echo "screenshot.sh: the window does not take the keyboard focus" >&2
    return 1
}
give_focus
# The first click may only close the dialog's completion list, which can outlive the dialog.
xdotool mousemove --window "$window" 300 $((menu + 3 + 3 * 30 + 15)) click 1
sleep 0.3
xdotool click 1
sleep 0.3
give_focus
xdotool type --delay 20 "error"
xdotool mousemove --window "$window" 90 $((HEIGHT - 19 - 33 + 15)) click 1
sleep 1
# Park the pointer on the result view so that no button shows its hover look.
xdotool mousemove --window "$window" 400 $((HEIGHT - 120))
sleep 0.3

mkdir -p "$(dirname "$output")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$output"
echo "$output"
