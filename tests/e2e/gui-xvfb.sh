#!/usr/bin/env bash
# The widget tests that look at what a user reads (the *AtEveryScale tests)
# in a real X window (Xvfb, Qt's xcb platform, the fonts the program really
# gets), at scale 1, 1.5 and 2. The offscreen platform measures text with
# other fonts and can pass where the real window cuts a text off.
#
#   tests/e2e/gui-xvfb.sh BUILD_DIR
#
# Screenshots of what was checked go to BUILD_DIR/xvfb-screens/. Exit 77
# (skipped) when Xvfb is missing.
set -euo pipefail
build_dir=$(cd "${1:?usage: gui-xvfb.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x11-lib.sh
source "$here/x11-lib.sh"

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is not installed (tools/install-deps.sh test): skipped"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/mfd-xvfb.XXXXXX")
shots="$build_dir/xvfb-screens"
rm -rf "$shots"
mkdir -p "$shots"
XVFB_PID=
cleanup() {
    x11_stop_pid "$XVFB_PID"
    rm -rf "$work"
}
trap cleanup EXIT
# Large enough for the designed window at twice its size.
x11_start_xvfb "$work" 1920x1200 || exit 1

status=0
for scale in 1 1.5 2; do
    echo "--- scale $scale"
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale MFD_SCREENSHOT_DIR="$shots" \
        "$build_dir/gui_tests" --gtest_filter='*AtEveryScale*' || status=1
done
echo "screenshots: $shots"
exit $status
