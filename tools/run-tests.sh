#!/usr/bin/env bash
# Installs what is missing, builds everything (Release, with the benchmarks)
# and runs the whole test suite, under a virtual X server when there is no
# display. Each benchmark first runs once, briefly, so that it keeps working;
# the test summary comes last.
#
# usage: run-tests.sh [--windows]
#   --windows  then also cross-build for Windows and run the suite under Wine
#              (tools/build-windows.sh); its summary comes last. CI passes it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"

windows=no
case "${1:-}" in
    "") ;;
    --windows) windows=yes ;;
    *)
        echo "usage: $0 [--windows]" >&2
        exit 2
        ;;
esac

"$top/tools/install-deps.sh"
"$top/tools/check-format.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON
cmake --build "$build"

"$build/benchmarks/pinnavox_benchmarks" --benchmark_min_time=0.01

"$top/tools/with-display.sh" ctest --test-dir "$build" --output-on-failure

if [[ "$windows" == yes ]]; then
    "$top/tools/build-windows.sh"
fi
