#!/usr/bin/env bash
# Runs every test: installs what the tests lack (tools/install-deps.sh test),
# builds, runs the whole suite, then runs the widget-free tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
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

step() {
    local what=$1 log=$2 start=$SECONDS
    shift 2
    printf '%s… ' "$what"
    if "$@" >"$log" 2>&1 </dev/null; then
        printf 'done (%d s)\n' $((SECONDS - start))
    else
        printf 'failed\n'
        tail -n 40 "$log" >&2
        echo "tests: $what failed; the whole log is $log" >&2
        exit 1
    fi
}
step installing "$log_dir/tests-install.log" tools/install-deps.sh test
step building "$log_dir/tests-build.log" tools/build.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mfd-tests.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Dovecot's own users pass through it to the server folder of its test.
chmod 711 "$scratch"
mkdir -m 700 "$scratch/runtime"
export TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch/runtime"

(cd build && ctest --output-on-failure)
step "building with sanitizers" "$log_dir/tests-build-asan.log" \
    env BUILD_DIR=build-asan tools/build.sh -DMFD_CORE_ONLY=ON -DMFD_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure)
