#!/usr/bin/env bash
# Installs what is missing, builds everything (Release, with the benchmarks)
# and runs the whole test suite, under a virtual X server when there is no
# display. Each benchmark first runs once, briefly, so that it keeps working;
# the test summary comes last.
#
# usage: run-tests.sh [--sanitize] [--windows]
#   --sanitize then also build both test programs with AddressSanitizer and
#              UndefinedBehaviorSanitizer (build-asan/) and run the suite again
#   --windows  then also cross-build for Windows and run the suite under Wine
#              (tools/build-windows.sh); its summary comes last.
# CI passes both.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"

windows=no
sanitize=no
for arg in "$@"; do
    case "$arg" in
        --windows) windows=yes ;;
        --sanitize) sanitize=yes ;;
        *)
            echo "usage: $0 [--sanitize] [--windows]" >&2
            exit 2
            ;;
    esac
done

"$top/tools/install-deps.sh"
"$top/tools/check-format.sh"
"$top/tools/configure-build.sh" # the build folder tools/run-app.sh uses too
cmake --build "$build"

# The head view's frame is drawn in a window, so the benchmarks need a display too.
"$top/tools/with-display.sh" "$build/benchmarks/pinnavox_benchmarks" --benchmark_min_time=0.01

"$top/tools/with-display.sh" ctest --test-dir "$build" --output-on-failure

if [[ "$sanitize" == yes ]]; then
    asan="$top/build-asan"
    cmake -S "$top" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address -DBUILD_BENCHMARKS=OFF
    cmake --build "$asan"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$top/tools/with-display.sh" ctest --test-dir "$asan" --output-on-failure
fi

if [[ "$windows" == yes ]]; then
    "$top/tools/build-windows.sh"
fi
