#!/usr/bin/env bash
# End to end: the real program in a real X window (Xvfb), driven only by keys
# and menus, against mfd-localpop serving the demo host folder:
#   connect (接続 → account 1), list, tick two rows, 受信, confirm;
#   the first row's header in the header viewer (the pop-up menu by the menu
#   key), its raw bytes copied, the whole message, the viewer closed; the
#   protocol log pane opened from 診断(&D) and its text copied;
#   tick them again, 削除→切断, confirm;
#   account 2 with a few hundred messages more: every row ticked, 受信→切断,
#   and the batch's progress bar read twice from the screen while it runs;
#   終了.
# Then it checks what a user could check: the files in SAVE/ and LOG/999999/,
# the messages left in the mailbox folder, "kestra.ini" and "_PASS_.CFG"
# after the close, and the exit code.
#
#   tests/e2e/e2e.sh BUILD_DIR
#
# Screenshots go to BUILD_DIR/e2e-screens/. Exit 77 (skipped) when Xvfb or
# xdotool is missing.
set -euo pipefail
build_dir=$(cd "${1:?usage: e2e.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x11-lib.sh
source "$here/x11-lib.sh"
# shellcheck source=localpop-lib.sh
source "$here/localpop-lib.sh"

for tool in Xvfb xdotool xclip import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (tools/install-deps.sh test): skipped"
        exit 77
    fi
done
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
export PYTHON

work=$(mktemp -d "${TMPDIR:-/tmp}/mfd-e2e.XXXXXX")
shots="$build_dir/e2e-screens"
rm -rf "$shots"
mkdir -p "$shots"
host="$work/host"
PROGRAM_PID=
LOCALPOP_PID=
XVFB_PID=
cleanup() {
    x11_stop_pid "$PROGRAM_PID"
    x11_stop_pid "$LOCALPOP_PID"
    x11_stop_pid "$XVFB_PID"
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    x11_shot "$shots/failure.png"
    echo "screenshots: $shots" >&2
    for f in program.log localpop.out localpop.err; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
    done
    exit 1
}

# --- set up ---------------------------------------------------------------
x11_start_xvfb "$work" || fail "Xvfb did not start"
demo_host_up "$build_dir" "$host" "$work" || fail "mfd-localpop did not start"
echo "Xvfb on $DISPLAY, mfd-localpop on port $LOCALPOP_PORT, host folder $host"
# The messages as served, before the run deletes them.
mkdir -p "$work/orig"
cp "$host/MBOX/kestra01/kestra01-0001.eml" "$host/MBOX/kestra01/kestra01-0002.eml" "$work/orig/"
# A few hundred messages more for account 2, enough for a batch whose
# progress can be watched; each a little over 16 KB.
BIG=400
"$PYTHON" - "$host/MBOX/kestra02" "$BIG" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
line = b"0123456789" * 7 + b"\r\n"
for n in range(count):
    head = ("From: batch@example.jp\r\nTo: kestra02@mfd.example.jp\r\n"
            "Subject: batch %d\r\nDate: Mon, 1 May 2017 %02d:%02d:%02d +0900\r\n"
            "Message-ID: <batch%d@example.jp>\r\n\r\n"
            % (n, 11 + n // 3600, n // 60 % 60, n % 60, n)).encode("ascii")
    with open(os.path.join(folder, "kestra02-%04d.eml" % (1000 + n)), "wb") as f:
        f.write(head + line * 230)
EOF

demo_program_start "$host" "$work"

MAIN_WIN=$(x11_wait_window "^$TITLE" 30) || fail "the main window did not appear"
x11_shot "$shots/01-started.png"

# --- connect and list -----------------------------------------------------
# 接続(&C), then the first account's own access key "1".
x11_key "$MAIN_WIN" alt+c 1
wait_listed 90
x11_shot "$shots/02-listed.png"
answer_box "$BOX"

# --- tick two rows and receive them ---------------------------------------
x11_key "$MAIN_WIN" Home space Down space
x11_shot "$shots/03-ticked.png"
x11_key "$MAIN_WIN" alt+g
expect_box "the receive confirmation" '"受信" を実行しても宜しいですか？'
answer_box "$BOX"
expect_box "the receive summary" '"受信" を完了しました。' '受信 ： 2/2 件'
x11_shot "$shots/04-received.png"
answer_box "$BOX"

# --- the header viewer: first row, pop-up menu by the menu key -------------
x11_key "$MAIN_WIN" Home Menu v
VIEWER=$(x11_wait_window "^ヘッダー - No.1\$" 30) || fail "the header viewer did not open"
x11_shot "$shots/05a-header.png"
# Runs the command until it succeeds, for up to 10 s.
retry() {
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
# "生データをコピー(&R)": the raw bytes as received, byte for byte.
x11_key "$VIEWER" alt+r
raw_copied() {
    timeout 5 xclip -o -selection clipboard -t application/octet-stream >"$work/raw-header" \
        2>/dev/null && [ -s "$work/raw-header" ]
}
retry raw_copied || fail "the raw header was not copied"
"$PYTHON" - "$work/orig/kestra01-0001.eml" "$work/raw-header" <<'EOF' ||
import sys
message = open(sys.argv[1], "rb").read()
header = message[: message.index(b"\r\n\r\n") + 4]
copied = open(sys.argv[2], "rb").read()
sys.exit(0 if copied == header else 1)
EOF
    fail "the copied raw header is not message 1's header byte for byte"
# "メッセージを表示(&M)": the whole message in the same viewer.
x11_key "$VIEWER" alt+m
x11_wait_window "^メッセージ - No.1\$" 30 >/dev/null || fail "the whole message did not show"
x11_shot "$shots/05b-message.png"
x11_key "$VIEWER" Escape
x11_wait_count "^メッセージ - No.1\$" 0 20 || fail "the viewer did not close"

# --- the protocol log pane: 診断(&D) → プロトコルログ(&L) -------------------
x11_key "$MAIN_WIN" alt+d l
# From the list to the pane's "保存…" button, then to its text.
x11_key "$MAIN_WIN" Tab Tab ctrl+a ctrl+c
log_copied() {
    timeout 5 xclip -o -selection clipboard >"$work/pane.txt" 2>/dev/null &&
        grep -q "RETR 1" "$work/pane.txt"
}
retry log_copied || fail "the protocol log pane's text was not copied"
x11_shot "$shots/05c-log-pane.png"
for want in "← +OK" "→ TOP 1 0" "→ RETR 1" "********"; do
    grep -qF -- "$want" "$work/pane.txt" || fail "the protocol log lacks [$want]"
done
if grep -qF "demo-pass1" "$work/pane.txt"; then fail "the protocol log shows the password"; fi
# Back to the list.
x11_key "$MAIN_WIN" shift+Tab shift+Tab

# --- tick them again, delete and disconnect --------------------------------
x11_key "$MAIN_WIN" Home space Down space
x11_key "$MAIN_WIN" alt+f d
expect_box "the delete confirmation" '"削除→切断" を実行しても宜しいですか？'
answer_box "$BOX"
expect_box "the delete summary" '"削除→切断" を完了しました。' '削除 ： 2/2 件'
x11_shot "$shots/05-deleted.png"
answer_box "$BOX"

# --- a batch of a few hundred: the progress bar moves -----------------------
# 接続 → account 2, every row shown ticked (the pop-up menu's
# ＋表示中をすべて選択(&S)), 拡張 → 受信→切断.
x11_key "$MAIN_WIN" alt+c 2
wait_listed 120
answer_box "$BOX"
x11_key "$MAIN_WIN" Home Menu s
x11_key "$MAIN_WIN" alt+f j
expect_box "the batch confirmation" '"受信→切断" を実行しても宜しいですか？' \
    "対象のメール ： $((BIG + 5)) 件"
answer_box "$BOX"
# The bar's filled part: pixels of the highlight colour along the window's
# bottom edge, read from the screen until the summary shows.
bar_fill() {
    timeout 10 import -window "$MAIN_WIN" -depth 8 ppm:- 2>/dev/null | "$PYTHON" -c '
import sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:  # "P6", width, height, maximum, then one blank
    while data[at:at + 1].isspace():
        at += 1
    end = at
    while end < len(data) and not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
at += 1
width, height = int(fields[1]), int(fields[2])
filled = 0
for y in range(max(0, height - 24), height):
    row = data[at + y * width * 3: at + (y + 1) * width * 3]
    for x in range(0, len(row) - 2, 3):
        r, g, b = row[x], row[x + 1], row[x + 2]
        if b > 120 and b > r + 60 and g > 60:
            filled += 1
print(filled)
' 2>/dev/null || echo 0
}
fills=()
deadline=$((SECONDS + 120))
while [ $SECONDS -lt $deadline ] && [ -z "$(box_id "$BOX")" ]; do
    fills+=("$(bar_fill)")
    [ ${#fills[@]} -eq 2 ] && x11_shot "$shots/06-batch-progress.png"
done
echo "the progress bar's fill, read along the batch: ${fills[*]}"
moved=no
for ((i = 0; i < ${#fills[@]}; i++)); do
    for ((j = i + 1; j < ${#fills[@]}; j++)); do
        if [ "${fills[i]}" -gt 0 ] && [ "${fills[j]}" -gt "${fills[i]}" ]; then moved=yes; fi
    done
done
[ "$moved" = yes ] || fail "the progress bar was not seen moving (${fills[*]})"
expect_box "the batch summary" '"受信→切断" を完了しました。' \
    "受信 ： $((BIG + 5))/$((BIG + 5)) 件"
answer_box "$BOX"

# --- quit -----------------------------------------------------------------
quit_started=$(date +%s%N)
x11_key "$MAIN_WIN" alt+x
deadline=$((SECONDS + 30))
while kill -0 "$PROGRAM_PID" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 0.01
done
kill -0 "$PROGRAM_PID" 2>/dev/null && fail "the program did not end after 終了"
echo "終了 to the end of the process: $((($(date +%s%N) - quit_started) / 1000000)) ms" \
    "(focusing the window and typing the keys included)"
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
[ "$status" -eq 0 ] || fail "the program ended with code $status"

# --- what the user finds --------------------------------------------------
BIG=$BIG "$PYTHON" - "$host" "$work/orig" <<'EOF' || fail "files after the run"
import os, sys
host, orig = sys.argv[1], sys.argv[2]
mbox = os.path.join(host, "MBOX", "kestra01")
problems = []

def read(p):
    with open(p, "rb") as f:
        return f.read()

def stuffed(message):
    lines = message.split(b"\r\n")
    return b"\r\n".join(b"." + l if l.startswith(b".") else l for l in lines) + b".\r\n"

# Messages 1 and 2 share their date in the host product's log, so the second
# save name gets the counter.
# The save file is the message as it came over the wire (dot-stuffed, with
# the terminator line); the emergency copy is the message itself.
for n, save, emergency in [(1, "160102123456", "20160102123456TXT.eml"),
                           (2, "160102123456.000", "20160102123456000.eml")]:
    original = read(os.path.join(orig, "kestra01-%04d.eml" % n))
    path = os.path.join(host, "SAVE", save)
    em = os.path.join(host, "LOG", "999999", emergency)
    if not os.path.isfile(path):
        problems.append("SAVE/%s missing" % save)
    elif read(path) != stuffed(original):
        problems.append("SAVE/%s is not message %d as served" % (save, n))
    if not os.path.isfile(em):
        problems.append("LOG/999999/%s missing" % emergency)
    elif read(em) != original:
        problems.append("LOG/999999/%s is not message %d" % (emergency, n))
saved = sorted(os.listdir(os.path.join(host, "SAVE")))
big = int(os.environ["BIG"]) + 5  # account 2's batch, its five demo messages too
if saved[:2] != ["160102123456", "160102123456.000"] or len(saved) != 2 + big:
    problems.append("SAVE holds %d files: %r" % (len(saved), saved[:3]))
left = sorted(f for f in os.listdir(mbox) if f.endswith(".eml"))
if len(left) != 30 or "kestra01-0001.eml" in left or "kestra01-0002.eml" in left:
    problems.append("mailbox holds %d messages: %r" % (len(left), left[:3]))
if any(os.path.exists(os.path.join(host, d, "_mfdkest.tmp")) for d in ("TEMP", "SAVE")):
    problems.append("the temp file was left behind")
ini = read(os.path.join(host, "kestra.ini")).decode("cp932")
for want in ["[Mirefold Kestra]", "Version=2.2", "S1=1", "H0=1", "T1=0", "MBOX_ADDR=127.0.0.1",
             "[DIAGNOSTICS]\r\nLOG_PANE=1"]:
    if want not in ini:
        problems.append("kestra.ini lacks %r" % want)
first = read(os.path.join(mbox, "_PASS_.CFG")).split(b"\r\n")[0].decode("ascii")
want = "PASS~" + "".join("%02X" % b for b in b"demo-pass1")[::-1]
if first != want:
    problems.append("_PASS_.CFG reads %r, want %r" % (first, want))
for p in problems:
    print("FAILED:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
echo "e2e passed; screenshots: $shots"
