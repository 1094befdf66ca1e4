#!/usr/bin/env bash
# Configures build/, the one build folder that tools/run-app.sh and
# tools/run-tests.sh share: Release, with the tests and the benchmarks,
# warnings as errors. So running one after the other only builds what changed.
#
# A folder already configured with these options is left alone: every CMake
# run rewrites the embedded resources' input list (JUCE's
# juce_add_binary_data), which regenerates them and relinks everything. The
# build itself re-runs CMake when a CMakeLists.txt has changed.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"

options=(
    CMAKE_BUILD_TYPE=Release
    BUILD_TESTING=ON
    BUILD_BENCHMARKS=ON
    CMAKE_COMPILE_WARNING_AS_ERROR=ON
)

configured() {
    local cache="$build/CMakeCache.txt" option
    [[ -f "$build/build.ninja" && -f "$cache" ]] || return 1
    grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$top" "$cache" || return 1
    for option in "${options[@]}"; do
        grep -qx "${option%%=*}:[A-Z]*=${option#*=}" "$cache" || return 1
    done
}

if ! configured; then
    cmake -S "$top" -B "$build" -G Ninja "${options[@]/#/-D}"
fi
