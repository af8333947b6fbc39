#!/usr/bin/env bash
# Configures and builds in build/ (or the folder given as $BUILD_DIR):
#
#   tools/build.sh [--target NAME]... [CMAKE_OPTION]...
#
# Without --target it builds everything (the program, the stand-in server and
# the tests); with it, only the targets named. The other arguments go to the
# configure step. Parallel jobs: $MFD_JOBS, or one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
targets=()
options=()
while [ $# -gt 0 ]; do
    case "$1" in
    --target)
        targets+=(--target "${2:?--target needs a name}")
        shift 2
        ;;
    *)
        options+=("$1")
        shift
        ;;
    esac
done
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build_dir" -j"${MFD_JOBS:-$(nproc)}" "${targets[@]}"
