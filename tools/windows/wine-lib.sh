# Shared by the scripts that run the Windows build under Wine
# (tools/windows/test.sh, tests/e2e/check.sh --wine, tests/e2e/dovecot.sh
# --wine): a prefix of their own, kept beside the library cache (its first
# start takes a minute), and Wine quiet.
export WINEPREFIX=${MFD_WINEPREFIX:-${MFD_WIN_CACHE:-$HOME/.cache/mfdkestra-win}/wine}
export WINEDEBUG=-all WINEARCH=win64

# wine_prefix_ready LOG: makes the prefix if there is none yet (its log in LOG).
wine_prefix_ready() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$(dirname "$1")"
        echo "windows: making the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        wineboot -i >"$1" 2>&1
        wineserver -w
    fi
}
