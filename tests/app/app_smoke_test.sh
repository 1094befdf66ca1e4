#!/usr/bin/env bash
# Starts the built application on the current X display (with a window
# manager running), checks that its window covers the screen, takes a
# screenshot, and closes it the way a user does: a close request through the
# window manager. The application must then exit by itself with code 0.
#
# usage: app_smoke_test.sh <PinnavoxApp executable> <screenshot.png> [launcher...]
#
# A launcher (tools/wine-run.sh for the Windows build) runs the executable.
# Under Wine the app asks Windows to maximise its fixed-size window, Wine
# passes that on to the X window manager, openbox refuses to maximise a
# window whose minimum and maximum sizes are equal, Wine restores the window,
# and the app then covers the screen itself; Wine's idea of the frame is a
# few pixels off X's, which the check allows. Whether Windows' own maximised
# window fills the screen is a question for real Windows.
set -euo pipefail

app=$1
screenshot=$2
launcher=("${@:3}")

if [[ -z "${DISPLAY:-}" ]]; then
    echo "no X display; run the suite through tools/with-display.sh"
    exit 77
fi

home=$(mktemp -d)
log="$home/app.log"
export HOME="$home"
cleanup() {
    [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

"${launcher[@]}" "$app" >"$log" 2>&1 &
pid=$!

fail() {
    echo "FAIL: $*"
    echo "--- application output:"
    cat "$log"
    exit 1
}

# Only a mapped window counts: Wine briefly creates and destroys an unmapped
# one of the same name first.
window=""
for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name '^PinnavoxApp$' 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    kill -0 "$pid" 2>/dev/null || fail "the application exited before opening its window"
    sleep 0.1
done
[[ -n "$window" ]] || fail "no window titled PinnavoxApp appeared"

read -r screenWidth screenHeight < <(xdotool getdisplaygeometry)

# Reads the window's client geometry and frame extents (0 where the window
# manager reports none) into x, y, w, h, left, right, top and bottom.
measure() {
    local geometry extents
    geometry=$(xwininfo -id "$window" 2>/dev/null) || fail "the window disappeared"
    x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geometry")
    w=$(awk '/Width:/ { print $2 }' <<<"$geometry")
    h=$(awk '/Height:/ { print $2 }' <<<"$geometry")
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
    IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
}

# The window manager frames the window first, then the application sizes it;
# allow for both, generously: with the rest of the suite running beside it on
# two cores, the second step has been seen to take more than five seconds. Under Wine the application sees Windows' idea
# of its frame, which is a pixel or two off the X frame around it.
slack=0
((${#launcher[@]} == 0)) || slack=4
within() { (($1 >= -slack && $1 <= slack)); }
covered=no
for _ in $(seq 1 400); do
    measure
    if within $((x - left)) && within $((y - top)) && within $((w + left + right - screenWidth)) && within $((h + top + bottom - screenHeight)); then
        covered=yes
        break
    fi
    sleep 0.05
done
[[ "$covered" == yes ]] || fail "window frame at ($((x - left)), $((y - top))) size $((w + left + right)) x $((h + top + bottom)), screen $screenWidth x $screenHeight"
echo "window covers the screen: client $w x $h at ($x, $y), frame extents $left,$right,$top,$bottom"

# The panel is painted all over, its top left corner too: the first step's
# button there (15, 15, 65 x 30 in the window) is more than a flat patch of
# background. Under Wine a window that began as a sliver once kept the
# sliver's pixels there. Give the first paint a few seconds on a busy machine.
painted=no
for _ in $(seq 1 20); do
    sleep 0.5
    import -window root "$screenshot"
    deviation=$(convert "$screenshot" -crop "65x30+$((x + 15))+$((y + 15))" +repage -format '%[fx:standard_deviation]' info:)
    if awk -v d="$deviation" 'BEGIN { exit !(d > 0.02) }'; then
        painted=yes
        break
    fi
done
echo "screenshot: $screenshot"
[[ "$painted" == yes ]] || fail "the step 1 button is not painted (only background at the window's top left)"

wmctrl -i -c "$window"

for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the application did not quit after the close request"

set +e
wait "$pid"
status=$?
set -e
pid=""
[[ $status -eq 0 ]] || fail "the application exited with code $status"
echo "closed through the window manager, exit code 0"
