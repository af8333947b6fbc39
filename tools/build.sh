#!/usr/bin/env bash
# Configures and builds in build/ (or the folder given as $BUILD_DIR):
#
#   tools/build.sh [--target NAME]... [CMAKE_OPTION]...
#
# Without --target it builds everything (the program, the stand-in server and
# the tests); with it, only the targets named. The other arguments go to the
# configure step. Parallel jobs: $MFD_JOBS, or one per processor.
#
# A new build folder gets Ninja and clang when they are installed (install-deps
# brings both): with precompiled headers clang compiles the demo in less than
# half gcc's processor time (it reads only the parts of a precompiled header a
# source uses; gcc loads all 170 MB of it for every source), and Ninja keeps
# both cores busy across the libraries. CC/CXX or -DCMAKE_CXX_COMPILER choose
# another compiler; a folder configured before keeps what it has.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
targets=()
options=()
compiler_chosen=0
if [ -n "${CXX:-}" ]; then compiler_chosen=1; fi
while [ $# -gt 0 ]; do
    case "$1" in
    --target)
        targets+=(--target "${2:?--target needs a name}")
        shift 2
        ;;
    *)
        case "$1" in -DCMAKE_CXX_COMPILER=* | -DCMAKE_CXX_COMPILER:*=*) compiler_chosen=1 ;; esac
        options+=("$1")
        shift
        ;;
    esac
done
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    if command -v ninja >/dev/null; then options=(-G Ninja "${options[@]}"); fi
    if [ $compiler_chosen -eq 0 ] && command -v clang++ >/dev/null && command -v clang >/dev/null; then
        options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    fi
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build_dir" -j"${MFD_JOBS:-$(nproc)}" "${targets[@]}"
