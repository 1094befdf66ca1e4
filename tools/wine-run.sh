#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine, in a prefix of its
# own; CMake's cross-compiling emulator, so ctest and gtest_discover_tests
# start the .exe files through it.
#
# usage: wine-run.sh <wine prefix> <program> [arguments...]
#
# The prefix is made on first use. Wine links a new prefix's shell folders
# (Documents, Desktop, ...) to the folders in $HOME; here HOME lies inside the
# prefix and the links are then replaced by plain folders, so whatever a
# program writes to its Documents folder stays in the prefix, never in the
# user's own ~/Documents or ~/.wine.
set -euo pipefail

prefix=$(realpath -m "$1")
shift

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko: they would be offered for download on the first start.
export WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="$prefix/home"
# Tells the test programs that the Documents folder is such a scratch folder,
# so that the tests of the files kept there may write into it.
export PINNAVOX_SCRATCH_DOCUMENTS=1
unset XDG_CONFIG_HOME XDG_DATA_HOME

if [[ ! -f "$prefix/system.reg" ]]; then
    mkdir -p "$HOME"
    (
        flock 9
        if [[ ! -f "$prefix/system.reg" ]]; then
            wineboot -i >/dev/null 2>&1
            wineserver -w
            for folder in "$prefix"/drive_c/users/*/*; do
                if [[ -L "$folder" ]]; then
                    rm "$folder"
                    mkdir "$folder"
                fi
            done
        fi
    ) 9>"$prefix.lock"
fi

# A test of the suites always prints before its first check, so a test
# that ends in failure having printed nothing never reached its main():
# Wine itself failed to start it, as happens now and then (seen once in a
# few thousand starts, in a twentieth of a second, with no word). Such a
# start is tried again, at most twice, and said so; a test that fails on
# its own, or crashes once it runs, fails as before.
gtest_run=no
for argument in "$@"; do
    [[ "$argument" == --gtest_filter=* ]] && gtest_run=yes
done

if [[ "$gtest_run" == no ]]; then
    exec wine "$@"
fi

output=$(mktemp)
trap 'rm -f "$output"' EXIT
for attempt in 1 2 3; do
    set +e
    wine "$@" | tee "$output"
    status=${PIPESTATUS[0]}
    set -e
    if [[ "$status" == 0 || -s "$output" || "$attempt" == 3 ]]; then
        exit "$status"
    fi
    echo "wine-run.sh: Wine ended $(basename "$1") with exit code $status before it printed anything; starting it again" >&2
done
