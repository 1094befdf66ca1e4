#!/usr/bin/env bash
# Measures how long PinnavoxApp takes from process start to its window being
# mapped, beside a bare JUCE window with an OpenGL context built the same way
# (benchmarks/startup/), on a virtual X server with openbox when no display
# is set. Both are started in turn, runs times each after one warm-up run,
# with HOME pointing at a scratch folder (the app writes its settings file to
# the Documents folder). Prints each one's minimum and median and the ratio
# of the medians, and writes them to build/startup.json. The goal: the app
# takes at most three times as long as the bare window.
#
# usage: measure-startup.sh [runs]      (default 10)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"
runs=${1:-10}

if ! [[ "$runs" =~ ^[0-9]+$ ]] || ((runs == 0)); then
    echo "usage: $0 [runs]" >&2
    exit 2
fi

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    "$top/tools/install-deps.sh"
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON
fi
cmake -S "$top" -B "$build" -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target PinnavoxApp PinnavoxBareWindow pinnavox-startup-probe

app="$build/src/PinnavoxApp_artefacts/Release/PinnavoxApp"
bare="$build/benchmarks/startup/PinnavoxBareWindow_artefacts/Release/PinnavoxBareWindow"
probe="$build/benchmarks/startup/pinnavox-startup-probe"
for program in "$app" "$bare"; do
    [[ -x "$program" ]] || { echo "not built: $program (is this a Release build?)" >&2; exit 1; }
done

home=$(mktemp -d /tmp/pinnavox-startup-home-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Documents"
times="$home/times"

# One warm-up run of each (file cache, fonts), then the two in turn, so that
# a change in the machine's load affects both alike.
# shellcheck disable=SC2016
HOME="$home" "$top/tools/with-display.sh" bash -c '
    set -euo pipefail
    probe=$1 app=$2 bare=$3 runs=$4 times=$5
    "$probe" PinnavoxApp 60 "$app" >/dev/null
    "$probe" PinnavoxBareWindow 60 "$bare" >/dev/null
    for ((i = 0; i < runs; ++i)); do
        app_time=$("$probe" PinnavoxApp 60 "$app")
        bare_time=$("$probe" PinnavoxBareWindow 60 "$bare")
        printf "app %s\nbare %s\n" "$app_time" "$bare_time" >>"$times"
    done' _ "$probe" "$app" "$bare" "$runs" "$times"

statistics() { # name -> "min median"
    awk -v name="$1" '$1 == name { print $2 }' "$times" | sort -g |
        awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4f %.4f\n", v[1], m }'
}
read -r app_min app_median < <(statistics app)
read -r bare_min bare_median < <(statistics bare)
ratio=$(awk -v a="$app_median" -v b="$bare_median" 'BEGIN { printf "%.2f", a / b }')

printf '\nStart-up, process start to window mapped (%d runs each, seconds):\n' "$runs"
printf '  %-28s min %.3f  median %.3f\n' "PinnavoxApp" "$app_min" "$app_median" "bare JUCE window with OpenGL" "$bare_min" "$bare_median"
printf '  ratio of the medians: %s (goal: at most 3)\n' "$ratio"

cat >"$build/startup.json" <<JSON
{
  "runs": $runs,
  "app": { "min_s": $app_min, "median_s": $app_median },
  "bare_window": { "min_s": $bare_min, "median_s": $bare_median },
  "ratio_of_medians": $ratio,
  "goal_ratio": 3
}
JSON
echo "  written to $build/startup.json"
