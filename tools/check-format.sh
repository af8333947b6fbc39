#!/usr/bin/env bash
# Checks that C and C++ sources follow .clang-format:
#
#   tools/check-format.sh            every tracked source (git ls-files)
#   tools/check-format.sh FILE...    only these
#
# Changes nothing. Prints each file that differs, and exits 1 when any does;
# `clang-format -i FILE` then formats it. Uses $CLANG_FORMAT, or
# clang-format (the version the project formats with is 14).
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
    echo "check-format: $clang_format not found (tools/install-deps.sh test installs it)" >&2
    exit 2
fi

files=()
if [ $# -gt 0 ]; then
    files=("$@")
else
    while IFS= read -r -d '' file; do
        files+=("$file")
    done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
fi

differ=()
for file in "${files[@]}"; do
    # --Werror makes a difference an error; its report (the first lines
    # that differ) goes nowhere: the file name says enough.
    if ! "$clang_format" --dry-run --Werror "$file" >/dev/null 2>&1; then
        differ+=("$file")
    fi
done

if [ ${#differ[@]} -gt 0 ]; then
    echo "These ${#differ[@]} of ${#files[@]} files differ from .clang-format ($("$clang_format" --version | head -n1)):"
    printf '  %s\n' "${differ[@]}"
    echo "Format them with: clang-format -i FILE..."
    exit 1
fi
echo "${#files[@]} files follow .clang-format"
