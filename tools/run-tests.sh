#!/usr/bin/env bash
# Installs what is missing, builds everything (Release, with the benchmarks)
# and runs the whole test suite, under a virtual X server when there is no
# display. Each benchmark first runs once, briefly, so that it keeps working;
# the test summary comes last.
#
# usage: run-tests.sh [--deb] [--sanitize] [--tsan] [--fuzz] [--windows] [--no-skips]
#   --deb      then also make the Debian package and check it: lintian,
#              install, start, remove (tools/test-deb.sh; installs on this
#              machine, as root)
#   --sanitize then also build both test programs with AddressSanitizer and
#              UndefinedBehaviorSanitizer (build-asan/, a Debug build, in
#              which JUCE's leak detector is on too) and run the suite again
#   --tsan     then also build them with ThreadSanitizer (build-tsan/) and run
#              the suite again; the suppressions are in tests/tsan.supp
#   --fuzz     then also run every fuzz target briefly (tools/run-fuzzers.sh,
#              build-fuzz/; PINNAVOX_FUZZ_SECONDS per target, default 60)
#   --windows  then also cross-build for Windows, run the suite under Wine,
#              make the signed installer and install, start and uninstall
#              the app with it (tools/build-windows.sh); this comes last.
#   --no-skips fail when a test skips: a skipped test checks nothing, and
#              every test can run here.
# CI passes them all.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"

windows=no
deb=no
sanitize=no
tsan=no
fuzz=no
for arg in "$@"; do
    case "$arg" in
        --windows) windows=yes ;;
        --deb) deb=yes ;;
        --sanitize) sanitize=yes ;;
        --tsan) tsan=yes ;;
        --fuzz) fuzz=yes ;;
        --no-skips) export PINNAVOX_NO_SKIPS=1 ;;
        *)
            echo "usage: $0 [--deb] [--sanitize] [--tsan] [--fuzz] [--windows] [--no-skips]" >&2
            exit 2
            ;;
    esac
done

timings=()
took() { timings+=("$1: $(($(date +%s) - $2)) s"); }

# Runs the suite of one build folder under a display, with any environment
# given before the folder's name; with --no-skips a skipped test fails it.
# The test programs run side by side, one per core: each works in a scratch
# home of its own, and tests that share a device or a window title hold a
# lock (RESOURCE_LOCK) while they run.
run_suite() {
    local folder=$1
    shift
    local log="$folder/ctest.log"
    env "$@" "$top/tools/with-display.sh" ctest --test-dir "$folder" --output-on-failure --parallel "$(nproc)" 2>&1 | tee "$log"
    if [[ "${PINNAVOX_NO_SKIPS:-}" == 1 ]] && grep -qE '\*\*\*Skipped|\(Skipped\)' "$log"; then
        echo "FAIL: tests skipped in $folder (see above); a skipped test checks nothing" >&2
        return 1
    fi
}

started=$(date +%s)
"$top/tools/install-deps.sh"
"$top/tools/check-format.sh"
took "packages and format check" "$started"

started=$(date +%s)
"$top/tools/configure-build.sh" # the build folder tools/run-app.sh uses too
cmake --build "$build"
# The head view's frame is drawn in a window, so the benchmarks need a display too.
"$top/tools/with-display.sh" "$build/benchmarks/pinnavox_benchmarks" --benchmark_min_time=0.01
run_suite "$build"
took "Linux build, benchmarks and suite" "$started"

# From the Release build just made: only packing and checking are left.
if [[ "$deb" == yes ]]; then
    started=$(date +%s)
    "$top/tools/test-deb.sh"
    took "Debian package" "$started"
fi

if [[ "$sanitize" == yes ]]; then
    started=$(date +%s)
    asan="$top/build-asan"
    cmake -S "$top" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address -DBUILD_BENCHMARKS=OFF
    cmake --build "$asan"
    run_suite "$asan" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
    took "AddressSanitizer and UBSan" "$started"
fi

if [[ "$tsan" == yes ]]; then
    started=$(date +%s)
    tsan_build="$top/build-tsan"
    cmake -S "$top" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread -DBUILD_BENCHMARKS=OFF
    cmake --build "$tsan_build"
    run_suite "$tsan_build" TSAN_OPTIONS="suppressions=$top/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1"
    took "ThreadSanitizer" "$started"
fi

if [[ "$fuzz" == yes ]]; then
    started=$(date +%s)
    "$top/tools/run-fuzzers.sh" "${PINNAVOX_FUZZ_SECONDS:-60}"
    took "fuzzing" "$started"
fi

# The Windows suite's summary comes last; the times of the Linux parts before it.
if [[ "$windows" == yes ]]; then
    printf '\n== Times\n'
    printf '%s\n' "${timings[@]}"
    "$top/tools/build-windows.sh"
fi
