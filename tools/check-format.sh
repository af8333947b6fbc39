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

# One run over all of them (a run per file costs far more in start-ups);
# --Werror makes every difference an error that names its file.
report=$("$clang_format" --dry-run --Werror "${files[@]}" 2>&1) && status=0 || status=$?
differ=()
while IFS= read -r file; do
    [ -n "$file" ] && differ+=("$file")
done < <(printf '%s\n' "$report" |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ ${#differ[@]} -eq 0 ]; then
    # It failed for another reason (a file it could not read, say).
    printf '%s\n' "$report" >&2
    exit 2
fi

if [ ${#differ[@]} -gt 0 ]; then
    echo "These ${#differ[@]} of ${#files[@]} files differ from .clang-format ($("$clang_format" --version | head -n1)):"
    printf '  %s\n' "${differ[@]}"
    echo "Format them with: clang-format -i FILE..."
    exit 1
fi
echo "${#files[@]} files follow .clang-format"
