#!/usr/bin/env bash
# Runs the program the way a user would: installs what is missing, builds,
# copies build/mfdkestra into a fresh folder of its own and starts it there.
# Without a display it runs under Xvfb, takes a screenshot once the window
# is up, prints where the screenshot is, and stops everything it started.
#
#   tools/run-demo.sh                 with a display: runs until you close it
#   DEMO_SECONDS=N tools/run-demo.sh  without one: keeps it up N seconds (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
tools/install-deps.sh
tools/build.sh

demo=$(mktemp -d "${TMPDIR:-/tmp}/mfdkestra-demo.XXXXXX")
cp build/mfdkestra "$demo/"
echo "program folder: $demo"

title="デバック用メールデータ受信"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ]; then
    cd "$demo"
    exec ./mfdkestra
fi

# A free display number: no X socket and no lock file for it.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done

(cd "$demo" && exec ./mfdkestra) >"$demo/mfdkestra.log" 2>&1 &
app=$!
pids+=("$app")

window=""
deadline=$((SECONDS + 20))
while [ -z "$window" ] && [ $SECONDS -lt $deadline ]; do
    window=$(xdotool search --name "^$title" 2>/dev/null | head -n1 || true)
    kill -0 "$app" 2>/dev/null || break
    [ -z "$window" ] && sleep 0.2
done
if [ -z "$window" ]; then
    echo "the window did not appear; log: $demo/mfdkestra.log" >&2
    exit 1
fi
# Give the window a moment to paint before the screenshot.
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep "${DEMO_SECONDS:-3}"
shot="$demo/screenshot.png"
import -window root "$shot"
echo "screenshot: $shot"
echo "program folder after the run: $(cd "$demo" && ls -d */ | tr '\n' ' ')"
cd "$repo"
