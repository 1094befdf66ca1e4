#!/usr/bin/env bash
# Serial devices for the Windows build's tests under Wine: simulated devices on
# pseudo-terminals (the Linux build's pinnavox-tracker-sim), each registered in
# the Wine prefix as a COM port. ctest runs "start" and "stop" as the fixture
# of the serial device tests (tests/tracker/CMakeLists.txt).
#
#   wine-serial-ports.sh start <wine prefix> <pinnavox-tracker-sim> <state folder> ROLE=N...
#   wine-serial-ports.sh stop  <wine prefix> <state folder>
#
# ROLE=N puts a device on COMN:
#   tracker  a head tracker streaming its lines
#   chatty   a device printing "hello,world" lines
#   silent   a device that sends nothing
#   missing  a port whose device has gone (registered to a path that does not exist)
#
# Wine maps COM ports to Unix devices by the values COMn = <device path> under
# HKLM\Software\Wine\Ports and reads them when its server starts, so "start"
# registers the devices and restarts the server, then checks that Wine made
# every port. "stop" ends the simulators it started, removes the registry
# values and the device links Wine made for them, and deletes the state
# folder; it is safe to run at any time, and "start" runs it first to clear
# what an interrupted run left.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wine_run="$top/tools/wine-run.sh"

# The simulators end by themselves after this long, should "stop" never run
# (ctest interrupted). The tests that use them take seconds.
simulator_lifetime_s=900

usage() {
    echo "usage: $0 start <wine prefix> <pinnavox-tracker-sim> <state folder> ROLE=N..." >&2
    echo "       $0 stop  <wine prefix> <state folder>" >&2
    exit 2
}

# Imports a .reg file into the prefix. The Wine processes this starts (the
# server, its services) get no handle on our output, or ctest would wait for
# them to let go of it.
import_registry() {
    local prefix=$1 file=$2
    (cd "$(dirname "$file")" && "$wine_run" "$prefix" regedit /S "$(basename "$file")") >/dev/null 2>&1 </dev/null
}

# Whether a process is a running simulator. One that has ended but is not yet
# reaped by whoever inherited it has an empty command line.
is_simulator() {
    [[ -r "/proc/$1/cmdline" ]] && tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -q pinnavox-tracker-sim
}

stop_ports() {
    local prefix=$1 state=$2
    [[ -d "$state" ]] || return 0

    local pidfile pid
    for pidfile in "$state"/*.pid; do
        [[ -f "$pidfile" ]] || continue
        pid=$(<"$pidfile")
        # Only a simulator this script started: the id may have been reused.
        if is_simulator "$pid"; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 1 50); do
                is_simulator "$pid" || break
                sleep 0.05
            done
        fi
        rm -f "$pidfile"
    done

    if [[ -s "$state/ports" ]]; then
        {
            printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
            awk '{ printf "\"%s\"=-\n", $1 }' "$state/ports"
        } >"$state/unregister.reg"
        import_registry "$prefix" "$state/unregister.reg"

        # Wine keeps a link per COM port in dosdevices and does not remove
        # it when the port goes; a stale one would still open.
        local name path link
        while read -r name path; do
            link="$prefix/dosdevices/${name,,}"
            if [[ -L "$link" && "$(readlink "$link")" == "$path" ]]; then
                rm -f "$link"
            fi
        done <"$state/ports"
    fi

    rm -rf "$state"
}

# Starts one simulator; prints the device path it made.
start_device() {
    local simulator=$1 state=$2 name=$3
    shift 3
    setsid "$simulator" "$@" --seconds "$simulator_lifetime_s" >"$state/$name.out" 2>"$state/$name.log" </dev/null &
    echo "$!" >"$state/$name.pid"

    for _ in $(seq 1 100); do
        if [[ -s "$state/$name.out" ]]; then
            head -n 1 "$state/$name.out"
            return 0
        fi
        sleep 0.05
    done
    echo "the simulated device for $name did not start:" >&2
    cat "$state/$name.log" >&2
    return 1
}

undo_failed_start() {
    local status=$?
    ((status == 0)) || stop_ports "$started_prefix" "$started_state"
    exit "$status"
}

start_ports() {
    local prefix=$1 simulator=$2 state=$3
    shift 3
    (($# > 0)) || usage
    [[ -x "$simulator" ]] || {
        echo "no tracker simulator at $simulator (built by the Linux build)" >&2
        exit 1
    }

    stop_ports "$prefix" "$state"
    mkdir -p "$state"
    # Whatever fails from here on, leave nothing behind.
    started_prefix=$prefix started_state=$state
    trap undo_failed_start EXIT

    local spec role number name path
    for spec in "$@"; do
        role=${spec%%=*}
        number=${spec#*=}
        [[ "$number" =~ ^[1-9][0-9]{0,2}$ ]] || usage
        name="COM$number"
        case "$role" in
            tracker) path=$(start_device "$simulator" "$state" "$name") ;;
            chatty) path=$(start_device "$simulator" "$state" "$name" --chatty) ;;
            silent) path=$(start_device "$simulator" "$state" "$name" --silent) ;;
            missing) path="$state/$name-unplugged" ;;
            *) usage ;;
        esac
        echo "$name $path" >>"$state/ports"
        echo "$name ($role): $path"
    done

    {
        printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
        awk '{ printf "\"%s\"=\"%s\"\n", $1, $2 }' "$state/ports"
    } >"$state/register.reg"
    import_registry "$prefix" "$state/register.reg"

    # Restart the server so that Wine reads the ports again. The new one
    # outlives each test by a minute, so that a test run does not restart it
    # between tests, and the first program brings up Wine's services here,
    # with their output discarded.
    export WINEPREFIX="$prefix"
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    wineserver -p60 >/dev/null 2>&1 </dev/null
    "$wine_run" "$prefix" cmd /c exit >/dev/null 2>&1 </dev/null

    # Wine made a port when it linked its name to the device.
    local link missing_ports=()
    for _ in $(seq 1 100); do
        missing_ports=()
        while read -r name path; do
            link="$prefix/dosdevices/${name,,}"
            [[ -L "$link" && "$(readlink "$link")" == "$path" ]] || missing_ports+=("$name")
        done <"$state/ports"
        ((${#missing_ports[@]} == 0)) && break
        sleep 0.1
    done
    if ((${#missing_ports[@]} > 0)); then
        echo "Wine did not make these COM ports: ${missing_ports[*]}" >&2
        exit 1
    fi
    echo "registered in $prefix"
}

case "${1:-}" in
    start)
        (($# >= 5)) || usage
        start_ports "$(realpath -m "$2")" "$3" "$(realpath -m "$4")" "${@:5}"
        ;;
    stop)
        (($# == 3)) || usage
        stop_ports "$(realpath -m "$2")" "$(realpath -m "$3")"
        ;;
    *) usage ;;
esac
