#!/usr/bin/env bash
# Checks that every C++ source the project tracks is laid out by its
# .clang-format. Prints the offending places and fails if any is not;
# `clang-format -i <file>` fixes a file.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format not found; install the Debian package clang-format" >&2
    exit 1
fi

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "formatting: ${#sources[@]} files checked"
