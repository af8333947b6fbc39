# Helpers for driving the program in a real X window, shared by the
# end-to-end test and the demo. Source this file. Every wait has a deadline;
# every process started here is remembered by its PID and stopped by it.
#
#   x11_start_xvfb DIR [WxH]    starts Xvfb on a free display (1280x800 unless
#                               told); sets DISPLAY and XVFB_PID
#   x11_wait_window PATTERN S   prints the id of a visible window whose name
#                               matches PATTERN, waiting at most S seconds
#   x11_count_windows PATTERN   how many visible windows match PATTERN
#   x11_wait_count PATTERN N S  waits until exactly N windows match
#   x11_key WIN KEYS...         focuses WIN and types the keys
#   x11_shot FILE               screenshot of the whole screen
#   x11_stop_pid PID            TERM, then KILL after a deadline
#
# The program's message boxes (the caller sets MAIN_WIN, PROGRAM_PID and
# defines fail MESSAGE):
#   wait_box PREV S             id of a box other than PREV
#   box_text ID                 the box's text (Ctrl+C, read back with xclip)
#   answer_box ID               Return, then waits until the box is gone
#   expect_box WHAT TEXT...     waits for the next box, checks its text and
#                               leaves its id in BOX
#   wait_listed S               after a connect: waits until the listing has
#                               ended, leaving the box it answered in BOX

x11_start_xvfb() {
    local dir=$1 size=${2:-1280x800} deadline
    : >"$dir/xvfb.display"
    # -displayfd picks a free display itself and writes its number once the
    # server accepts connections, so there is no race for a display number.
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset \
        3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 </dev/null &
    XVFB_PID=$!
    deadline=$((SECONDS + 20))
    while [ $SECONDS -lt $deadline ]; do
        if [ -s "$dir/xvfb.display" ] && grep -q '^[0-9]\+$' "$dir/xvfb.display"; then
            DISPLAY=":$(cat "$dir/xvfb.display")"
            export DISPLAY
            return 0
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2 || true
    return 1
}

x11_count_windows() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l
}

x11_wait_window() {
    local pattern=$1 deadline=$((SECONDS + ${2:-20})) win
    while [ $SECONDS -lt $deadline ]; do
        win=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | tail -n 1)
        if [ -n "$win" ]; then
            echo "$win"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

x11_wait_count() {
    local pattern=$1 want=$2 deadline=$((SECONDS + ${3:-20}))
    while [ $SECONDS -lt $deadline ]; do
        [ "$(x11_count_windows "$pattern")" -eq "$want" ] && return 0
        sleep 0.1
    done
    return 1
}

x11_key() {
    local win=$1
    shift
    # --sync waits for the focus to arrive, without a deadline of its own.
    timeout 10 xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
    timeout 30 xdotool key --clearmodifiers --delay 60 "$@"
}

x11_shot() {
    timeout 20 import -window root "$1" 2>/dev/null || true
}

x11_stop_pid() {
    local pid=$1 deadline
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
        sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

TITLE='デバック用メールデータ受信'

# The boxes carry the window title as caption, so they are the visible
# windows of that name other than the main window.
box_id() {
    xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | grep -vx "$MAIN_WIN" |
        grep -vx "${1:-none}" | tail -n 1 || true
}

# Waits for a box other than $1 (the previous one); prints its id.
wait_box() {
    local prev=${1:-none} deadline=$((SECONDS + ${2:-30})) id
    while [ $SECONDS -lt $deadline ]; do
        id=$(box_id "$prev")
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$PROGRAM_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# A message box copies its text with Ctrl+C; the clipboard is read back.
# Consecutive boxes of this run all read differently, so a text equal to the
# previous box's is a copy that has not happened yet.
LAST_TEXT=
box_text() {
    local id=$1 deadline=$((SECONDS + 10)) text
    while [ $SECONDS -lt $deadline ]; do
        x11_key "$id" ctrl+c
        text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
        if [ -n "$text" ] && [ "$text" != "$LAST_TEXT" ]; then
            printf '%s' "$text"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# Answers the box with Return and waits until it is gone.
answer_box() {
    local id=$1 deadline=$((SECONDS + 20))
    x11_key "$id" Return
    while [ $SECONDS -lt $deadline ]; do
        xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | grep -qx "$id" || return 0
        sleep 0.1
    done
    fail "the box $id did not close"
}

# Waits for the next box, checks that it reads all the given texts, and
# leaves its id in BOX.
BOX=none
expect_box() {
    local what=$1 text want
    shift
    BOX=$(wait_box "$BOX" 60) || fail "no box for $what"
    text=$(box_text "$BOX") || fail "could not read the box for $what"
    LAST_TEXT=$text
    for want in "$@"; do
        [[ $text == *"$want"* ]] || fail "$what: the box reads [$text], without [$want]"
    done
}

# While the list fills, 受信 is disabled; once connected, 受信 with nothing
# ticked answers with a warning box, which tells that the listing is over.
# A failed connect shows its own box instead, and fails here.
wait_listed() {
    local deadline=$((SECONDS + ${1:-90})) id= text
    while [ $SECONDS -lt $deadline ]; do
        id=$(box_id "$BOX")
        [ -n "$id" ] && break
        x11_key "$MAIN_WIN" alt+g
        id=$(wait_box "$BOX" 1) && break
        id=
    done
    [ -n "$id" ] || fail "the listing did not end within ${1:-90} s"
    BOX=$id
    text=$(box_text "$BOX") || fail "could not read the box after connecting"
    LAST_TEXT=$text
    [[ $text == *"対象メールが選択されていません。"* ]] || fail "connecting ended with [$text]"
}
