#!/usr/bin/env bash
# The application's command line, as a user types it in a terminal: --help
# and --version print and exit without opening a window (no display needed),
# an option the app does not know is refused with the usage, and started
# without a display the app says so and exits with an error instead of
# crashing. Under Wine (a launcher given) the Windows build's output must
# reach the terminal too; the case without a display is left to Linux.
#
# usage: command_line_test.sh <PinnavoxApp executable> <version> [launcher...]
set -uo pipefail

app=$1
version=$2
launcher=("${@:3}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

# Runs the app with the given arguments; its stdout, stderr and exit code
# land in $out.
run() {
    timeout 60 "${launcher[@]}" "$app" "$@" >"$out/stdout" 2>"$out/stderr"
    echo $? >"$out/code"
}

expect() {
    local what=$1 code=$2 stream=$3 text=$4
    if [[ $(cat "$out/code") != "$code" ]] || ! grep -qF -- "$text" "$out/$stream"; then
        echo "FAIL: $what: expected exit code $code and \"$text\" on $stream"
        echo "  exit code: $(cat "$out/code")"
        echo "  stdout: $(cat "$out/stdout")"
        echo "  stderr: $(cat "$out/stderr")"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

run --help
expect "--help prints the usage" 0 stdout "Usage: PinnavoxApp [--demo [--self-check] | --version | --help]"
# One line of the option list each.
for option in "--demo" "--demo --self-check" "--version"; do
    grep -qE -- "^  $option  " "$out/stdout" || { echo "FAIL: --help does not explain $option"; failures=$((failures + 1)); }
done

run --demo --help
expect "--help wins over --demo" 0 stdout "Usage: PinnavoxApp"

run --version
expect "--version prints the version" 0 stdout "PinnavoxApp $version"
[[ $(tr -d '\r' <"$out/stdout") == "PinnavoxApp $version" ]] || { echo "FAIL: --version prints more than the version"; failures=$((failures + 1)); }

run --bogus
expect "an unknown option is refused" 2 stderr 'unknown option "--bogus"'
expect "an unknown option shows the usage" 2 stderr "Usage: PinnavoxApp"

run --self-check
expect "--self-check alone is refused" 2 stderr '"--self-check" goes with "--demo"'

if [[ ${#launcher[@]} -eq 0 ]]; then
    # A display number nobody serves; without DISPLAY at all, X would try :0.
    DISPLAY=:7391 run
    expect "without a display the app says so" 1 stderr "no display to show the window on"
fi

exit $((failures > 0))
