#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/) with clang, AddressSanitizer and
# UBSan in build-fuzz/, and runs each for a bounded time, side by side,
# starting from its seed corpus in tests/fuzz/corpus/<target>/. What a run
# adds to the corpus stays in build-fuzz/corpus/<target>/ for the next run;
# an input that crashes a target, breaks its invariants or hangs it is kept
# in build-fuzz/findings/<target>/ (until the next run; one worth keeping as
# a test case goes into the seed corpus). Prints each target's executions
# and findings and fails if any target found something.
#
# usage: run-fuzzers.sh [seconds per target] [target...]
#   The test command runs every target briefly (run-tests.sh --fuzz); run it
#   by hand for longer, e.g. run-fuzzers.sh 3600 TrackerLineParser.
#   PINNAVOX_FUZZ_JOBS=N runs N processes per target (libFuzzer's -fork).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-fuzz"
seconds=${1:-60}
shift || true
jobs=${PINNAVOX_FUZZ_JOBS:-1}

if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
    echo "usage: $0 [seconds per target] [target...]" >&2
    exit 2
fi

"$top/tools/install-deps.sh"
mkdir -p "$build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSANITIZE=fuzzer \
    -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >"$build/configure.log" 2>&1 ||
    {
        cat "$build/configure.log" >&2
        exit 1
    }
cmake --build "$build" --target pinnavox_fuzzers

targets=("$@")
if ((${#targets[@]} == 0)); then
    for exe in "$build"/tests/fuzz/fuzz_*; do
        targets+=("${exe##*/fuzz_}")
    done
fi

# Runs one target and writes its summary line to build-fuzz/fuzz-<target>.result;
# a finding adds the end of its log there.
fuzz_target() {
    local target=$1
    local exe="$build/tests/fuzz/fuzz_$target"
    local seeds="$top/tests/fuzz/corpus/$target"
    local corpus="$build/corpus/$target"
    local findings="$build/findings/$target"
    local log="$build/fuzz-$target.log"
    local result_file="$build/fuzz-$target.result"
    rm -f "$result_file" # one left by an interrupted run must not stand for this one
    # Findings of an earlier run are reported then; to keep one as a test
    # case, copy it into the seed corpus.
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings"

    local options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/")
    [[ -f "$top/tests/fuzz/$target.dict" ]] && options+=(-dict="$top/tests/fuzz/$target.dict")
    ((jobs > 1)) && options+=(-fork="$jobs")

    local result=0
    # Leak checks stay on; libFuzzer prints its own report of a finding.
    "$exe" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1 || result=$?

    # A single process prints its total at the end; with -fork, only the
    # running count of every job's executions ("#N: cov: ...") is printed.
    local executions inputs found line
    executions=$(awk '/stat::number_of_executed_units:/ { n += $2 }
                      /^#[0-9]+: cov:/ { forked = substr($1, 2) + 0 }
                      END { print (n > 0 ? n : forked + 0) }' "$log")
    inputs=$(find "$corpus" -type f | wc -l)
    found=$(find "$findings" -type f | wc -l)
    line=$(printf '%-20s %12s executions in %5s s, corpus %5s inputs, ' "$target" "$executions" "$seconds" "$inputs")
    if ((result != 0 || found > 0)); then
        {
            echo "$line FINDING (exit $result, $found file(s) in $findings; log $log)"
            tail -n 40 "$log"
        } >"$result_file"
    else
        echo "$line no finding" >"$result_file"
    fi
}

for target in "${targets[@]}"; do
    [[ -x "$build/tests/fuzz/fuzz_$target" ]] || { echo "no fuzz target $target" >&2; exit 2; }
done

# The targets run side by side, as many at a time as there are cores for
# their processes, so a brief run of all of them takes a fraction of the
# time one after the other would.
at_once=$(($(nproc) / jobs))
((at_once >= 1)) || at_once=1
running=0
for target in "${targets[@]}"; do
    if ((running == at_once)); then
        wait -n || true
        running=$((running - 1))
    fi
    echo "== fuzz $target: $seconds s"
    fuzz_target "$target" &
    running=$((running + 1))
done
wait || true

summary=()
status=0
for target in "${targets[@]}"; do
    result_file="$build/fuzz-$target.result"
    if ! [[ -f "$result_file" ]] || grep -q ' FINDING ' "$result_file"; then
        status=1
        [[ -f "$result_file" ]] && tail -n +2 "$result_file"
    fi
    summary+=("$(head -n 1 "$result_file" 2>/dev/null || echo "$target: no result")")
    rm -f "$result_file"
done

echo
echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $status
