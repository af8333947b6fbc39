# Makes a demo host folder and serves its mailboxes with mfd-localpop.
# Source this file, then:
#
#   demo_host_up BUILD_DIR HOST_DIR LOG_DIR
#       generates the host folder, starts mfd-localpop on an ephemeral
#       loopback port, writes that port into mfdmain.ini and kestra.ini and
#       copies the program in; sets LOCALPOP_PID and LOCALPOP_PORT
#   demo_program_start HOST_DIR WORK_DIR
#       starts the copied program in HOST_DIR on the X display in DISPLAY,
#       its output in WORK_DIR/program.log; sets PROGRAM_PID
#
# Stop the server with x11_stop_pid "$LOCALPOP_PID" (x11-lib.sh) or kill.

demo_host_up() {
    local build_dir=$1 host_dir=$2 log_dir=$3 src deadline
    src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    "${PYTHON:-python3}" "$src/tools/make-demo-host.py" "$host_dir" --port 110
    : >"$log_dir/localpop.out"
    "$build_dir/mfd-localpop" --ini "$host_dir/mfdmain.ini" --port 0 --listen 127.0.0.1 \
        >"$log_dir/localpop.out" 2>"$log_dir/localpop.err" </dev/null &
    LOCALPOP_PID=$!
    LOCALPOP_PORT=
    deadline=$((SECONDS + 20))
    while [ $SECONDS -lt $deadline ]; do
        LOCALPOP_PORT=$(sed -n 's/^PORT \([0-9][0-9]*\).*/\1/p' "$log_dir/localpop.out" | head -n 1)
        [ -n "$LOCALPOP_PORT" ] && break
        kill -0 "$LOCALPOP_PID" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$LOCALPOP_PORT" ]; then
        echo "mfd-localpop did not start:" >&2
        cat "$log_dir/localpop.out" "$log_dir/localpop.err" >&2 || true
        return 1
    fi
    "${PYTHON:-python3}" "$src/tools/make-demo-host.py" "$host_dir" --settings-only \
        --port "$LOCALPOP_PORT"
    cp "$build_dir/mfdkestra" "$host_dir/mfdkestra"
}

demo_program_start() {
    local host_dir=$1 work_dir=$2
    mkdir -p "$work_dir/xdg"
    chmod 700 "$work_dir/xdg"
    (
        cd "$host_dir"
        # A temp folder of its own: the single-instance lock lives there, so a
        # copy the user runs elsewhere does not turn this start away.
        exec env QT_QPA_PLATFORM=xcb TZ=Asia/Tokyo LANG=C.UTF-8 XDG_RUNTIME_DIR="$work_dir/xdg" \
            TMPDIR="$work_dir/xdg" \
            ./mfdkestra >"$work_dir/program.log" 2>&1 </dev/null
    ) &
    PROGRAM_PID=$!
}
