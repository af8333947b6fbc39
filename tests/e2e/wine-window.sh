#!/usr/bin/env bash
# The Windows package under Wine, in a real X window (Xvfb), driven only by
# keys as tests/e2e/e2e.sh drives the Linux build:
#   1. the zip: its listing, and every DLL that anything in it imports is
#      either in it or one of Windows' own;
#   2. a fresh folder where the zip was unpacked and nothing else: the
#      window comes up, 終了 ends it with code 0, mfd-check.exe answers;
#   3. a host folder whose path has Japanese characters, the zip unpacked
#      into it, against Dovecot on loopback: connect (接続 → account 1), the
#      Japanese subjects listed, the rows copied with Ctrl+A, Ctrl+C (the
#      same text as the Linux build's for the same mailbox, when its build
#      folder is given), the close refused while connected, a second copy
#      turned away, two rows ticked, 受信 (SAVE/ and LOG/999999/ byte for
#      byte), 削除→切断, 終了.
#
#   tests/e2e/wine-window.sh ZIP [LINUX_BUILD_DIR]
#
# Screenshots go to wine-screens/ beside the zip (02-listed.png is the one
# README shows). Wine runs in a prefix of its own beside the library cache,
# with Wine drawing the windows' title bars (no window manager runs under
# Xvfb). Exit 77 (skipped) when Wine, Xvfb, xdotool, xclip, ImageMagick or
# Dovecot is missing.
set -euo pipefail
zip=$(cd "$(dirname "${1:?usage: wine-window.sh ZIP [LINUX_BUILD_DIR]}")" && pwd)/$(basename "$1")
linux_build=${2:+$(cd "$2" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
# shellcheck source=x11-lib.sh
source "$here/x11-lib.sh"
# shellcheck source=dovecot-lib.sh
source "$here/dovecot-lib.sh"

for tool in wine wineserver Xvfb xdotool xclip import dovecot x86_64-w64-mingw32-objdump; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed: skipped"
        exit 77
    fi
done
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
export PYTHON

export WINEPREFIX=${MFD_WINEPREFIX_WINDOW:-${MFD_WIN_CACHE:-$HOME/.cache/mfdkestra-win}/wine-window}
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d"
work=$(mktemp -d "${TMPDIR:-/tmp}/mfd-wine.XXXXXX")
# Dovecot's own users must reach the server folder inside.
chmod 755 "$work"
shots="$(dirname "$zip")/wine-screens"
rm -rf "$shots"
mkdir -p "$shots"
PROGRAM_PID=
XVFB_PID=
cleanup() {
    x11_stop_pid "$PROGRAM_PID"
    dovecot_stop "$work/server" || true
    # Wine's own server ends by itself once its last program has.
    wineserver -w 2>/dev/null || true
    x11_stop_pid "$XVFB_PID"
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    x11_shot "$shots/failure.png"
    echo "screenshots: $shots" >&2
    for f in program.log linux.log second.log; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
    done
    exit 1
}

# Runs the command until it succeeds, for up to 10 s.
retry() {
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# --- 1. the zip -------------------------------------------------------------
echo "--- the zip: $(basename "$zip")"
"$PYTHON" -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
    "$zip" | sort >"$work/listing.txt"
cat "$work/listing.txt"
for want in mfdkestra.exe mfd-check.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
    platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll \
    translations/qtbase_ja.qm libssl-3-x64.dll libcrypto-3-x64.dll libgmime-3.0-0.dll \
    licences/README.txt licences/Qt.txt licences/OpenSSL.txt licences/GMime.txt \
    licences/GLib.txt licences/common-licenses/LGPL-3.txt; do
    grep -qx "$want" "$work/listing.txt" || fail "the zip lacks $want"
done
if grep -E '^/|(^|/)\.\.(/|$)|\\' "$work/listing.txt"; then fail "the zip has a path outside its folder"; fi
mkdir -p "$work/unpacked"
"$PYTHON" -m zipfile -e "$zip" "$work/unpacked"
# Windows' own DLLs, the only ones the package may import without holding.
system_dlls="advapi32 authz bcrypt comctl32 comdlg32 crypt32 d3d11 d3d9 dwmapi dwrite dxgi gdi32
imm32 kernel32 msvcrt netapi32 ntdll ole32 oleaut32 rpcrt4 setupapi shell32 shlwapi user32
userenv uxtheme version winmm ws2_32 wtsapi32 iphlpapi dnsapi secur32 mpr shcore winspool.drv"
"$PYTHON" - "$work/unpacked" "$system_dlls" <<'EOF' || fail "the package imports a DLL it does not hold"
import os, subprocess, sys
root, system = sys.argv[1], set(sys.argv[2].split())
held = {n.lower() for _, _, names in os.walk(root) for n in names if n.lower().endswith(".dll")}
missing = []
for folder, _, names in os.walk(root):
    for n in names:
        if not n.lower().endswith((".exe", ".dll")):
            continue
        out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(folder, n)],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("DLL Name:"):
                dll = line.split(":", 1)[1].strip().lower()
                base = dll[:-4] if dll.endswith(".dll") else dll
                if dll not in held and base not in system and dll not in system \
                        and not dll.startswith("api-ms-win-"):
                    missing.append("%s imports %s" % (n, dll))
for m in missing:
    print("FAILED:", m, file=sys.stderr)
sys.exit(1 if missing else 0)
EOF

# --- Wine and the display ---------------------------------------------------
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
    wineserver -w
fi
x11_start_xvfb "$work" || fail "Xvfb did not start"
# Without a window manager Wine draws the title bars and frames itself, so
# that the screenshots show the window as Windows frames it.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 ||
    fail "could not set Wine's window frames"
# Wine's own faces (title bars, message boxes) have no Japanese: linked to
# the host's Japanese face, as a Japanese Windows links its own.
for face in Tahoma "Microsoft Sans Serif" "MS Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v "$face" /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK JP' /f >/dev/null 2>&1
done
echo "Xvfb on $DISPLAY, Wine prefix $WINEPREFIX"

# Japan's time for both builds, spelt as the C runtime on Windows reads TZ
# (its own short form: a zone name such as Asia/Tokyo reads there as UTC).
# Wine hands TZ to the Windows program as it is; a real Windows has none
# and takes the system's zone.
export TZ=JST-9

# Starts the Windows program in folder $1; its output in $work/$2.
wine_start() {
    (
        cd "$1"
        exec env LANG=C.UTF-8 wine ./mfdkestra.exe >"$work/$2" 2>&1 </dev/null
    ) &
    PROGRAM_PID=$!
}

# Waits for the program to end after 終了; fails unless its code is 0.
quit_program() {
    local deadline status=0
    x11_key "$MAIN_WIN" alt+x
    deadline=$((SECONDS + 30))
    while kill -0 "$PROGRAM_PID" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    kill -0 "$PROGRAM_PID" 2>/dev/null && fail "the program did not end after 終了"
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=
    [ "$status" -eq 0 ] || fail "the program ended with code $status"
}

# --- 2. a fresh folder: the zip unpacked, nothing else ------------------------
echo "--- a fresh folder"
fresh="$work/fresh"
mkdir -p "$fresh"
"$PYTHON" -m zipfile -e "$zip" "$fresh"
(cd "$fresh" && find . -type f | sort) >"$work/fresh-before.txt"
(cd "$fresh" && wine ./mfd-check.exe --version >"$work/check-version.txt" 2>&1) ||
    fail "mfd-check.exe --version failed: $(head -3 "$work/check-version.txt")"
grep -q "^mfd-check 2.2" "$work/check-version.txt" ||
    fail "mfd-check.exe answered: $(head -3 "$work/check-version.txt")"
started=$(date +%s%N)
wine_start "$fresh" program.log
MAIN_WIN=$(x11_wait_window "^$TITLE" 60) || fail "the window did not appear from the fresh folder"
echo "the window of the fresh folder appeared after $((($(date +%s%N) - started) / 1000000)) ms"
x11_shot "$shots/01-fresh.png"
quit_program
for folder in TEMP SAVE LOG/999999; do
    [ -d "$fresh/$folder" ] || fail "the program made no $folder in its folder"
done

# --- 3. a host folder with a Japanese path, against Dovecot -----------------
host="$work/ホスト製品"
"$PYTHON" "$src/tools/make-demo-host.py" "$host" --port 110 >/dev/null
mkdir -p "$work/server"
dovecot_start "$work/server" "kestra01:demo-pass1" || fail "Dovecot did not start"
maildir=$(dovecot_maildir "$work/server" kestra01)
# The demo's messages in their order; Dovecot numbers new mail in name
# order in a maildir it has not seen before.
mkdir -p "$work/orig"
for message in "$host"/MBOX/kestra01/kestra01-*.eml; do
    n=$(basename "$message" .eml)
    cp "$message" "$maildir/new/1000000${n##*-}.M1P1.mfd"
    cp "$message" "$work/orig/"
done
dovecot_fix_owner "$work/server"
"$PYTHON" "$src/tools/make-demo-host.py" "$host" --settings-only --port "$DOVECOT_PORT" >/dev/null
echo "Dovecot on port $DOVECOT_PORT, host folder $host"

# Lists account 1 and copies every row (Ctrl+A, Ctrl+C) into $1; the program
# runs, connected, afterwards.
list_and_copy() {
    local out=$1
    x11_key "$MAIN_WIN" alt+c 1
    wait_listed 90
    answer_box "$BOX"
    x11_key "$MAIN_WIN" ctrl+a ctrl+c
    rows_copied() {
        timeout 5 xclip -o -selection clipboard >"$out" 2>/dev/null &&
            [ "$(grep -c $'\t' "$out")" -ge 32 ]
    }
    retry rows_copied || fail "the rows were not copied"
}

if [ -n "$linux_build" ]; then
    echo "--- the Linux build on the same mailbox"
    linux_host="$work/ホスト製品-linux"
    cp -r "$host" "$linux_host"
    cp "$linux_build/mfdkestra" "$linux_host/"
    mkdir -p "$work/xdg"
    chmod 700 "$work/xdg"
    (
        cd "$linux_host"
        exec env QT_QPA_PLATFORM=xcb LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/xdg" \
            TMPDIR="$work/xdg" ./mfdkestra >"$work/linux.log" 2>&1 </dev/null
    ) &
    PROGRAM_PID=$!
    MAIN_WIN=$(x11_wait_window "^$TITLE" 30) || fail "the Linux window did not appear"
    list_and_copy "$work/rows-linux.txt"
    # 切断 (nothing deleted), then 終了.
    x11_key "$MAIN_WIN" alt+q
    expect_box "the disconnect confirmation" '"切断" を実行しても宜しいですか？'
    answer_box "$BOX"
    quit_program
    BOX=none
    LAST_TEXT=
fi

echo "--- the Windows build in $host"
"$PYTHON" -m zipfile -e "$zip" "$host"
wine_start "$host" program.log
MAIN_WIN=$(x11_wait_window "^$TITLE" 60) || fail "the window did not appear"
list_and_copy "$work/rows-windows.txt"
timeout 20 import -window "$MAIN_WIN" "$shots/02-listed.png" 2>/dev/null || true
for subject in 来週の定例会議について 【お知らせ】サーバー保守のご案内 忘年会の出欠確認; do
    grep -qF "$subject" "$work/rows-windows.txt" || fail "the rows lack the subject $subject"
done
if [ -n "$linux_build" ]; then
    # The Windows clipboard ends its lines with CR LF; the text is the same.
    tr -d '\r' <"$work/rows-windows.txt" >"$work/rows-windows-lf.txt"
    if ! cmp -s "$work/rows-linux.txt" "$work/rows-windows-lf.txt"; then
        diff "$work/rows-linux.txt" "$work/rows-windows-lf.txt" | head -20 >&2
        fail "the rows copied differ from the Linux build's"
    fi
    echo "the $(wc -l <"$work/rows-windows-lf.txt") rows copied are the Linux build's text"
fi

# The window's close (Alt+F4, Windows' own key for it, through Wine's
# frame) while connected: refused with the message, the window stays.
# 終了 itself is greyed out then.
x11_key "$MAIN_WIN" alt+F4
expect_box "the refused close" '"切断" を実行してから "終了" して下さい。'
answer_box "$BOX"
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the window closed while connected"

# A second copy: turned away with code 1, saying why.
status=0
(cd "$host" && timeout 60 env LANG=C.UTF-8 wine ./mfdkestra.exe >"$work/second.log" 2>&1 </dev/null) ||
    status=$?
[ "$status" -eq 1 ] || fail "the second copy ended with code $status, not 1"
grep -q "すでに起動しています" "$work/second.log" || fail "the second copy did not say why it ended"

# Two rows ticked and received. The rows copied are all still selected and
# the first is the current one, where Home alone would not move: End first,
# so that Home selects the first row alone.
x11_key "$MAIN_WIN" End Home space Down space
x11_shot "$shots/03-ticked.png"
x11_key "$MAIN_WIN" alt+g
expect_box "the receive confirmation" '"受信" を実行しても宜しいですか？'
answer_box "$BOX"
expect_box "the receive summary" '"受信" を完了しました。' '受信 ： 2/2 件'
x11_shot "$shots/04-received.png"
answer_box "$BOX"

# The same two ticked again, deleted, disconnected.
x11_key "$MAIN_WIN" Home space Down space
x11_key "$MAIN_WIN" alt+f d
expect_box "the delete confirmation" '"削除→切断" を実行しても宜しいですか？'
answer_box "$BOX"
expect_box "the delete summary" '"削除→切断" を完了しました。' '削除 ： 2/2 件'
x11_shot "$shots/05-deleted.png"
answer_box "$BOX"
quit_program

# --- what the user finds --------------------------------------------------
"$PYTHON" - "$host" "$work/orig" "$maildir" <<'EOF' || fail "files after the run"
import os, sys
host, orig, maildir = sys.argv[1:4]
problems = []

def read(p):
    with open(p, "rb") as f:
        return f.read()

def stuffed(message):
    lines = message.split(b"\r\n")
    return b"\r\n".join(b"." + l if l.startswith(b".") else l for l in lines) + b".\r\n"

first_two = [read(os.path.join(orig, "kestra01-%04d.eml" % n)) for n in (1, 2)]
# The save names carry the time of saving (Dovecot's IDs are not in the
# host product's log); the save file is the message as it came over the
# wire, the emergency copy the message itself.
save = os.path.join(host, "SAVE")
saved = sorted(read(os.path.join(save, f)) for f in os.listdir(save))
if saved != sorted(stuffed(m) for m in first_two):
    problems.append("SAVE/ holds %d files, not messages 1 and 2 as served" % len(saved))
emergency = os.path.join(host, "LOG", "999999")
copies = sorted(read(os.path.join(emergency, f)) for f in os.listdir(emergency))
if copies != sorted(first_two):
    problems.append("LOG/999999/ holds %d files, not messages 1 and 2" % len(copies))
left = [read(os.path.join(maildir, d, f)) for d in ("new", "cur")
        for f in os.listdir(os.path.join(maildir, d))]
if len(left) != 30 or any(m in left for m in first_two):
    problems.append("the mailbox holds %d messages" % len(left))
for d in ("TEMP", "SAVE"):
    if os.path.exists(os.path.join(host, d, "_mfdkest.tmp")):
        problems.append("the temp file was left behind in " + d)
ini = read(os.path.join(host, "kestra.ini")).decode("cp932")
if "Version=2.2" not in ini:
    problems.append("kestra.ini lacks its version stamp")
for p in problems:
    print("FAILED:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
echo "wine-window passed; screenshots: $shots"
