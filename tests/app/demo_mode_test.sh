#!/usr/bin/env bash
# Starts the built application twice at once in demonstration mode, with its
# self-check, on the current X display (with a window manager running). Each
# copy must open its window, find a simulated tracker of its own and the
# simulated sound card through the wizard's own discovery and set-up, start
# no other process, and exit with code 0 on a window manager's close request.
#
# usage: demo_mode_test.sh <PinnavoxApp executable>
set -euo pipefail

app=$1

if [[ -z "${DISPLAY:-}" ]]; then
    echo "no X display; run the suite through tools/with-display.sh"
    exit 77
fi

home=$(mktemp -d)
export HOME="$home"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$home"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in "$home"/app-*.log; do
        echo "--- $log:"
        cat "$log"
    done
    exit 1
}

for copy in 0 1; do
    "$app" --demo --self-check >"$home/app-$copy.log" 2>&1 &
    pids+=($!)
done

windows=()
devices=()
for copy in 0 1; do
    pid=${pids[$copy]}
    log="$home/app-$copy.log"

    # The check runs once the window exists and blocks for the discovery's
    # two-second probe; under a loaded machine give it a while.
    window=""
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || fail "copy $copy exited early"
        [[ -z "$window" ]] && window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^PinnavoxApp$' 2>/dev/null | head -n 1 || true)
        grep -q '^Demonstration check: \(passed\|FAILED\)' "$log" && [[ -n "$window" ]] && break
        sleep 0.1
    done
    [[ -n "$window" ]] || fail "copy $copy opened no window titled PinnavoxApp"
    grep -q '^Demonstration check: passed' "$log" || fail "copy $copy: the demonstration check did not pass"

    device=$(sed -n 's/^Demonstration check: tracker found on //p' "$log")
    [[ -c "$device" ]] || fail "copy $copy: its tracker $device is no character device"
    windows+=("$window")
    devices+=("$device")
    echo "copy $copy: window $window, tracker on $device"
    sed 's/^/    /' "$log"
done

[[ "${devices[0]}" != "${devices[1]}" ]] || fail "both copies found the same tracker ${devices[0]}"

for copy in 0 1; do
    # JUCE asks gsettings (or dconf) for the display's scale factor and
    # waits 200 ms for it; on a busy machine the query outlives the wait and
    # stays behind as a child until it ends. That one is the framework's.
    children=$(pgrep -l -P "${pids[$copy]}" | grep -v -E '^[0-9]+ (gsettings|dconf)$' || true)
    [[ -z "$children" ]] || fail "copy $copy started other processes: $children"
done

for copy in 0 1; do
    pid=${pids[$copy]}
    wmctrl -i -c "${windows[$copy]}"

    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "copy $copy did not quit after the close request"

    set +e
    wait "$pid"
    status=$?
    set -e
    [[ $status -eq 0 ]] || fail "copy $copy exited with code $status"
    echo "copy $copy closed through the window manager, exit code 0"
done
pids=()
