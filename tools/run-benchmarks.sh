#!/usr/bin/env bash
# Builds the benchmarks in Release (build/) and runs them in full, printing
# Google Benchmark's table and writing its JSON report to build/bench.json;
# then measures the app's start-up time beside a bare JUCE window
# (tools/measure-startup.sh, build/startup.json). The README's table lists
# the figures and their goals. Extra arguments go to the benchmark program,
# e.g. --benchmark_filter=Tracker or --benchmark_repetitions=5.
#
# usage: run-benchmarks.sh [benchmark options...]
#   PINNAVOX_STARTUP_RUNS=N sets the start-up runs (default 10; 0 skips them).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"

"$top/tools/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON
cmake --build "$build" --target pinnavox_benchmarks

"$build/benchmarks/pinnavox_benchmarks" --benchmark_out="$build/bench.json" --benchmark_out_format=json "$@"
echo "Benchmark report: $build/bench.json"

runs=${PINNAVOX_STARTUP_RUNS:-10}
if ((runs > 0)); then
    "$top/tools/measure-startup.sh" "$runs"
fi
