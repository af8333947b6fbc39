#!/usr/bin/env bash
# Runs every test and every check: installs what the tests lack
# (tools/install-deps.sh test), then
#   1. builds everything with warnings as errors and runs the whole suite
#      (build/, clang as tools/build.sh chooses);
#   2. builds the core with g++, so that both compilers' warnings are errors,
#      and runs its tests again under AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/), and there also the window's
#      state tests and its random-actions test;
#   3. builds the core and its tests with clang++, -Wthread-safety and
#      warnings as errors, under ThreadSanitizer, and runs core_tests
#      (build-tsan/): a lock annotation broken, or a data race seen, fails;
#   4. cross-builds the core, its tests and mfd-check for Windows and runs
#      core_tests.exe, the Dovecot tests and the check's tests under Wine
#      (build-windows/,
#      libraries from the cache tools/windows/build.sh keeps);
#   5. makes the window's Windows package and runs it under Wine and Xvfb
#      (tools/windows/package.sh, tests/e2e/wine-window.sh);
#   6. checks that every tracked C++ source follows .clang-format
#      (tools/check-format.sh), last, so that a format difference does not
#      keep the tests from running.
# It stops at the first step that fails.
#
# Installing and building print one line each; their whole output goes to
# build/logs/, and the end of the log is shown, with its name, when a step
# fails. The tests run with a temporary folder of their own (TMPDIR and
# XDG_RUNTIME_DIR), removed at the end: a run leaves nothing in /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
log_dir="$src/build/logs"
mkdir -p "$log_dir"

STEP_OWNER=tests
# shellcheck source=tools/steps.sh
source "$src/tools/steps.sh"
step installing "$log_dir/tests-install.log" tools/install-deps.sh test
step building "$log_dir/tests-build.log" tools/build.sh -DMFD_WERROR=ON

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mfd-tests.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Dovecot's own users pass through it to the server folder of its test.
chmod 711 "$scratch"
mkdir -m 700 "$scratch/runtime"
export TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch/runtime"

# A build folder that another compiler configured is started afresh: CMake
# would switch compilers by emptying its cache, options included.
fresh_unless_built_by() {
    if [ -f "$1/CMakeCache.txt" ] &&
        ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$2\$" "$1/CMakeCache.txt"; then
        rm -rf "$1"
    fi
}

(cd build && ctest --output-on-failure)
fresh_unless_built_by build-asan 'g++'
step "building with sanitizers (g++)" "$log_dir/tests-build-asan.log" \
    env BUILD_DIR=build-asan tools/build.sh -DMFD_CORE_ONLY=OFF -DMFD_SANITIZE=ON \
    -DMFD_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    --target core_tests --target mfd-localpop --target dovecot_driver --target gui_tests \
    --target mfd-check --target listing_rows_driver
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -R '^(core_tests|dovecot|check)$')
# The window's state tests and the random actions, under the same sanitizers
# (Qt's own allocations that live to the exit are not this program's leaks).
(cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ./gui_tests --gtest_filter='WindowStateTest.*:Seeds/RandomActionsTest.*:BatchTest.*')
# One clang build serves both checks: the thread-safety analysis needs clang,
# and ThreadSanitizer is the same either way. core_tests runs mfd-localpop.
fresh_unless_built_by build-tsan 'clang++'
step "building with ThreadSanitizer (clang++, -Wthread-safety)" \
    "$log_dir/tests-build-tsan.log" \
    env BUILD_DIR=build-tsan tools/build.sh --target core_tests --target mfd-localpop \
    -DMFD_CORE_ONLY=ON -DMFD_SANITIZE_THREAD=ON -DMFD_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# A race reported anywhere in the run makes core_tests exit 66: it fails.
(cd build-tsan && TSAN_OPTIONS=second_deadlock_stack=1 \
    ctest --output-on-failure -R '^core_tests$')
# --- Windows: the core, its tests and mfd-check cross-built with MinGW-w64
# (tools/windows/build.sh), then core_tests.exe, the Dovecot tests and the
# check's tests against Dovecot under Wine. The libraries come from the cache in
# ~/.cache/mfdkestra-win (or $MFD_WIN_CACHE), kept under a key made from
# their recipes: warm, the step costs the program's own build and the runs;
# cold (a new machine, a recipe changed), building the libraries from
# Debian's sources first takes about two and a half hours.
step "building for Windows (MinGW-w64, libraries from the cache)" \
    "$log_dir/tests-windows-build.log" \
    tools/windows/build.sh --target core_tests --target mfd-check --target dovecot_driver
step "running the core tests under Wine" "$log_dir/tests-windows-core.log" tools/windows/test.sh
step "running the Dovecot tests under Wine (SAVE/ on a tmpfs drive)" \
    "$log_dir/tests-windows-dovecot.log" tests/e2e/dovecot.sh build --wine build-windows
step "running the check's tests with mfd-check.exe under Wine" \
    "$log_dir/tests-windows-check.log" tests/e2e/check.sh build --wine build-windows
# --- end of the Windows step
# The window for Windows: its zip made as users get it (tools/windows/package.sh,
# the libraries from the cache), its listing and imports checked, and the
# program from the zip run under Wine and Xvfb against Dovecot, its copied
# rows compared with those of the Linux build above.
step "packaging the window for Windows" "$log_dir/tests-windows-package.log" \
    tools/windows/package.sh
windows_zip=$(ls build-windows-window/mfdkestra-*-win64.zip)
step "the Windows window under Wine" "$log_dir/tests-wine-window.log" \
    tests/e2e/wine-window.sh "$windows_zip" build
step "checking the format" "$log_dir/tests-format.log" tools/check-format.sh
