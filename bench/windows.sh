#!/usr/bin/env bash
# The Windows build under Wine beside the Linux build, on this machine (see
# bench/README.md): start to first paint of the main window, and the main
# window listing 1,000 messages from Dovecot on 127.0.0.1. Aim: each within
# 1.2 x the Linux build's. To tell Wine's share from the program's: the
# bench's comparable bare window painted under both, a window without Qt
# painted under Wine (what any window costs there), the listing again
# without the program's pauses, and the length of those pauses under Wine.
#
#   bench/windows.sh [RUNS]
#
# Builds mfd_bench for Linux (build-bench/, or $LINUX_BUILD_DIR) and for Windows
# (build-windows-window/, tools/windows/build.sh --window), starts Xvfb and
# Dovecot, and runs both programs in turns, RUNS times each (11 unless
# given): the first paint through farm-bench --vs (whole processes, paired
# runs), the listing as the program itself times its connect handler
# ("seconds=" of mfd_bench list). Wine's server is kept running between
# runs, as Windows' own services are. Stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
runs=${1:-11}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$src}

linux_build=${LINUX_BUILD_DIR:-build-bench}
cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFD_BENCH=ON >/dev/null
cmake --build "$linux_build" -j2 --target mfd_bench --target bench_bare_window >/dev/null
BUILD_DIR=build-windows-window tools/windows/build.sh --window --target mfd_bench \
    --target bench_bare_window --target bench_win32_window --target bench_pause_length
linux_bench=$(cd "$linux_build" && pwd)/bench/mfd_bench

PYTHON=$(python3 -c 'import sys; print(sys.executable)')
export PYTHON
# shellcheck source=../tests/e2e/dovecot-lib.sh
source "$src/tests/e2e/dovecot-lib.sh"
# shellcheck source=../tests/e2e/x11-lib.sh
source "$src/tests/e2e/x11-lib.sh"

export WINEPREFIX=${MFD_WINEPREFIX_WINDOW:-${MFD_WIN_CACHE:-$HOME/.cache/mfdkestra-win}/wine-window}
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d"
work=$(mktemp -d "${TMPDIR:-/tmp}/mfd-bench-win.XXXXXX")
chmod 755 "$work"
# The Windows programs as the zip ships them: beside their DLLs and Qt's
# plugins, where Windows and Qt look for them, without debug information.
# Wine reads every section of an image into memory (MinGW's files are not
# aligned for mapping), so the debug information of the build folder's
# copies (libstdc++ alone is 24 MB with it, 4 MB without) would be timed.
win_dir=$work/windows
mkdir -p "$win_dir"
(
    cd build-windows-window
    cp ./*.dll bench/mfd_bench.exe bench/bench_bare_window.exe bench/bench_win32_window.exe \
        bench_pause_length.exe "$win_dir/"
    cp -r platforms styles imageformats "$win_dir/"
)
find "$win_dir" -name '*.dll' -o -name '*.exe' | while read -r image; do
    x86_64-w64-mingw32-strip --strip-debug "$image"
done
windows_bench=$win_dir/mfd_bench.exe
XVFB_PID=
WINESERVER_PID=
cleanup() {
    dovecot_stop "$work/server" || true
    # Wine's services of this prefix end with its server, asked to.
    [ -z "$WINESERVER_PID" ] || wineserver -k 2>/dev/null || true
    x11_stop_pid "$WINESERVER_PID"
    x11_stop_pid "$XVFB_PID"
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >"$work/wineboot.log" 2>&1
    wineserver -w
fi
mkdir -p "$work/server/mail"
"$PYTHON" - "$work/server/mail" <<'EOF'
import sys
sys.path.insert(0, "bench")
import bench
bench.prepare(sys.argv[1], ["list1k"])
EOF
dovecot_start "$work/server" list1k:bench-pw
dovecot_fix_owner "$work/server"
x11_start_xvfb "$work"
export QT_QPA_PLATFORM=xcb
mkdir -p "$work/xdg"
chmod 700 "$work/xdg"
export XDG_RUNTIME_DIR="$work/xdg"
# Wine's server for the whole run, as Windows' services run before any
# program starts; stopped by its PID at the end.
wineserver -f -p >"$work/wineserver.log" 2>&1 &
WINESERVER_PID=$!
# Wine's services start with the first program and keep the output they
# were started with open: started here into a file, so that no pipe a run is
# read through stays open behind them.
wine cmd /c exit >"$work/wine-services.log" 2>&1 </dev/null
wine_folder=$(winepath -w "$work/prog-windows" 2>/dev/null)
wine_folder_np=$(winepath -w "$work/prog-windows-np" 2>/dev/null)

"$PYTHON" - "$work" "$DOVECOT_PORT" "$linux_bench" "$windows_bench" "$runs" "$wine_folder" \
    "$wine_folder_np" <<'EOF'
import os, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
import bench
work, port, linux, windows, runs = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
wine_folder, wine_folder_np = sys.argv[6], sys.argv[7]
linux_bare = os.path.join(os.path.dirname(linux), "bench_bare_window")
windows_bare = os.path.join(os.path.dirname(windows), "bench_bare_window.exe")
windows_win32 = os.path.join(os.path.dirname(windows), "bench_win32_window.exe")
pause_length = os.path.join(os.path.dirname(windows), "bench_pause_length.exe")
folders = {}
for name in ("linux", "windows"):
    folders[name] = os.path.join(work, "prog-" + name)
    bench.write_program_folder(folders[name], port, "list1k")
    # The same without the program's own pauses (待ち時間を省く), to tell
    # what Wine adds to them from what it adds to the rest.
    folders[name + "-np"] = os.path.join(work, "prog-%s-np" % name)
    bench.write_program_folder(folders[name + "-np"], port, "list1k", no_pauses=True)
bench.warm_up(port, "list1k")

def run(argv):
    # Through a file, not a pipe: nothing Wine leaves running can hold it.
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as f:
        subprocess.run(argv, stdout=f, stderr=subprocess.DEVNULL, check=True)
        f.seek(0)
        return f.read()

# farm-bench prints the programs' exit codes without acting on them: each
# paints once here first, or the run stops.
for argv in ([linux, "paint", folders["linux"]], ["wine", windows, "paint", wine_folder]):
    if "PAINT" not in run(argv):
        raise SystemExit("%s did not paint" % " ".join(argv))

# Start to first paint: whole processes, paired.
print("start to first paint, %d runs each in turns (farm-bench --vs):" % runs, flush=True)
subprocess.run(["farm-bench", "-n", str(runs), "--warmup", "2", "--timeout", "600",
                "--vs", "%s paint %s" % (linux, folders["linux"]),
                "--", "wine", windows, "paint", wine_folder], check=True)

# What Wine costs any Qt window: the bench's comparable window (the same
# size, menu titles, list header, status text and font, none of the
# program's work), whole processes, paired the same way.
print("\nthe comparable bare window, start to first paint (farm-bench --vs):", flush=True)
subprocess.run(["farm-bench", "-n", str(runs), "--warmup", "2", "--timeout", "600",
                "--vs", "%s comparable" % linux_bare,
                "--", "wine", windows_bare, "comparable"], check=True)

# What Wine costs any window at all: a window of Windows' own, without Qt
# or the C++ runtime, painting one line, against the Linux bare Qt window.
print("\na window without Qt under Wine, against the bare Qt window on Linux (farm-bench --vs):",
      flush=True)
subprocess.run(["farm-bench", "-n", str(runs), "--warmup", "2", "--timeout", "600",
                "--vs", "%s comparable" % linux_bare,
                "--", "wine", windows_win32], check=True)

# The listing of 1,000 messages, as the connect handler times it.
def listing(argv):
    out = run(argv)
    f = bench.fields(out.strip().splitlines()[-1])
    if int(f["rows"]) != 1000:
        raise SystemExit("%s listed %s rows" % (argv[0], f["rows"]))
    return float(f["seconds"])

def compare(title, linux_folder, windows_folder):
    times = {"linux": [], "windows": []}
    listing([linux, "list", linux_folder])
    listing(["wine", windows, "list", windows_folder])
    for _ in range(runs):
        times["linux"].append(listing([linux, "list", linux_folder]))
        times["windows"].append(listing(["wine", windows, "list", windows_folder]))
    lin, win = statistics.median(times["linux"]), statistics.median(times["windows"])
    print("\n%s, median of %d in turns:" % (title, runs))
    print("  Linux build            %.3f s   (%s)" % (lin, ", ".join("%.3f" % t for t in times["linux"])))
    print("  Windows build, Wine    %.3f s   (%s)" % (win, ", ".join("%.3f" % t for t in times["windows"])))
    return lin, win

lin, win = compare("listing 1,000 messages (the connect handler)", folders["linux"], wine_folder)
print("  ratio %.3f   (aim <= 1.2: %s)" % (win / lin, "met" if win / lin <= 1.2 else "NOT MET"))
lin_np, win_np = compare("the same without the program's pauses (待ち時間を省く)",
                         folders["linux-np"], wine_folder_np)
print("  ratio %.3f; the pauses' share: Linux %.3f s, Wine %.3f s" %
      (win_np / lin_np, lin - lin_np, win - win_np))
print("\nthe pauses under Wine (bench_pause_length.exe):")
print(run(["wine", pause_length, "300"]).strip())
EOF
