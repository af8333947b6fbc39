#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (after tools/windows/build.sh):
#
#   tools/windows/test.sh [GTEST_OPTION]...
#
# The tests' temporary folders, and so every program folder, host folder and
# SAVE/ they make, lie under T:\tmp\ — a Wine drive mapped to a folder on
# tmpfs, another file system than the one the program runs from. (The tests
# that put a program folder under a Japanese name make that folder
# themselves: the tests' own file calls take the standard library's plain
# strings, which Windows reads in the C locale, not as UTF-8.) Wine's prefix
# is kept beside the library cache (its first start takes a minute).
# Output: build/logs/windows-tests.log.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${BUILD_DIR:-build-windows}
log_dir=build/logs
mkdir -p "$log_dir"
# shellcheck source=tools/windows/wine-lib.sh
source tools/windows/wine-lib.sh
export LC_ALL=C.UTF-8
wine_prefix_ready "$log_dir/windows-wineboot.log"

tmpfs=$(mktemp -d /dev/shm/mfd-wine-XXXXXX)
drive=$WINEPREFIX/dosdevices/t:
cleanup() {
    rm -f "$drive"
    rm -rf "$tmpfs"
}
trap cleanup EXIT
mkdir -p "$tmpfs/tmp"
ln -sfn "$tmpfs" "$drive"

# Wine gives its programs TMP and TEMP from the prefix's registry, not from
# the environment it starts in.
for name in TMP TEMP; do
    wine reg add 'HKCU\Environment' /v "$name" /d 'T:\tmp' /f >/dev/null 2>&1
done

status=0
wine "$build_dir/core_tests.exe" "$@" \
    >"$log_dir/windows-tests.log" 2>&1 || status=$?
# Wine's own server ends by itself once its last program has.
wineserver -w
grep -E "^\[  (PASSED|FAILED|SKIPPED) |^\[  FAILED  \]|tests? ran" "$log_dir/windows-tests.log" || true
exit $status
