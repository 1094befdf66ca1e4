#!/usr/bin/env bash
# Runs a command where a window can open: on the current display if there is
# one, otherwise on a virtual X server with the openbox window manager (JUCE
# needs a window manager's atoms to create windows at all).
set -euo pipefail

# Inside the virtual server started below, DISPLAY is set too: that case goes
# on to start the window manager rather than taking the display as it is.
if [[ -z "${PINNAVOX_IN_XVFB:-}" ]]; then
    if [[ -n "${DISPLAY:-}" ]]; then
        exec "$@"
    fi
    export PINNAVOX_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1600x900x24" "$0" "$@"
fi

openbox >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT

# Wait until the window manager has announced itself on the root window.
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

"$@"
