#!/usr/bin/env bash
# Runs the program on the built-in demo: installs what the demo lacks
# (tools/install-deps.sh demo), builds the program and the stand-in server
# only, makes a demo host folder (sample Japanese mail, three accounts) in a
# fresh temp folder, serves its mailboxes with mfd-localpop on loopback,
# copies the program in and starts it there.
#
# Installing and building print one line each; their whole output goes to
# build/logs/, and the log is named when a step fails.
#
# With a display it simply runs until you close the window. Without one (or
# with MFD_DEMO_HEADLESS=1) it runs under Xvfb and walks through
# connect → list → receive one message → disconnect → quit by keys alone,
# saving a screenshot at each step and printing where they are.
# Everything it started is stopped by its PID at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
log_dir="$src/build/logs"
mkdir -p "$log_dir"

STEP_OWNER=demo
# shellcheck source=tools/steps.sh
source "$src/tools/steps.sh"
step installing "$log_dir/demo-install.log" tools/install-deps.sh demo
step building "$log_dir/demo-build.log" tools/build.sh --target mfdkestra --target mfd-localpop
build_dir="$src/build"
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
export PYTHON
# shellcheck source=../tests/e2e/x11-lib.sh
source "$src/tests/e2e/x11-lib.sh"
# shellcheck source=../tests/e2e/localpop-lib.sh
source "$src/tests/e2e/localpop-lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/mfd-demo.XXXXXX")
host="$work/host"
PROGRAM_PID=
LOCALPOP_PID=
XVFB_PID=
cleanup() {
    x11_stop_pid "$PROGRAM_PID"
    x11_stop_pid "$LOCALPOP_PID"
    x11_stop_pid "$XVFB_PID"
}
trap cleanup EXIT
fail() {
    echo "demo: $*" >&2
    [ -n "${shots:-}" ] && x11_shot "$shots/failure.png" && echo "screenshots: $shots" >&2
    exit 1
}

demo_host_up "$build_dir" "$host" "$work" || fail "mfd-localpop did not start"
echo "demo host folder: $host"
echo "mfd-localpop: 127.0.0.1:$LOCALPOP_PORT (pid $LOCALPOP_PID)"

if [ -n "${DISPLAY:-}" ] && [ "${MFD_DEMO_HEADLESS:-0}" != 1 ]; then
    echo "starting the program; close its window to end the demo"
    status=0
    (cd "$host" && TZ=${TZ:-Asia/Tokyo} ./mfdkestra) || status=$?
    echo "the program ended with code $status; the host folder stays at $host"
    exit "$status"
fi

# --- no display: walk through it under Xvfb ---------------------------------
shots="$work/screenshots"
mkdir -p "$shots"
x11_start_xvfb "$work" || fail "Xvfb did not start"
echo "no display: running under Xvfb on $DISPLAY"
demo_program_start "$host" "$work"
MAIN_WIN=$(x11_wait_window "^$TITLE" 30) || fail "the main window did not appear"
x11_shot "$shots/1-started.png"

echo "connect: 接続 → account 1"
x11_key "$MAIN_WIN" alt+c
x11_shot "$shots/2-connect-menu.png"
x11_key "$MAIN_WIN" 1
wait_listed 90
answer_box "$BOX"
x11_shot "$shots/3-listed.png"

echo "receive: tick the first message, 受信"
x11_key "$MAIN_WIN" Home space alt+g
expect_box "the receive confirmation" '"受信" を実行しても宜しいですか？'
x11_shot "$shots/4-confirm.png"
answer_box "$BOX"
expect_box "the receive summary" '受信 ： 1/1 件'
x11_shot "$shots/5-received.png"
answer_box "$BOX"

echo "disconnect and quit"
x11_key "$MAIN_WIN" alt+q
expect_box "the disconnect question" '"切断" を実行しても宜しいですか？'
answer_box "$BOX"
# Only cosmetic: give the grey list of the not-connected state a moment to
# paint. That the disconnect happened shows in 終了 being accepted.
sleep 0.3
x11_shot "$shots/6-disconnected.png"
x11_key "$MAIN_WIN" alt+x
deadline=$((SECONDS + 20))
while kill -0 "$PROGRAM_PID" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
done
status=0
kill -0 "$PROGRAM_PID" 2>/dev/null && fail "the program did not end after 終了"
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=

echo "the program ended with code $status"
echo "received: $(ls "$host/SAVE" | tr '\n' ' ')"
echo "screenshots: $shots"
ls "$shots"
echo "host folder (with SAVE/, LOG/999999/, kestra.ini): $host"
