#!/usr/bin/env bash
# mfd-check against a real POP3 server: starts Dovecot on 127.0.0.1 with
# its own config (plain POP3, STLS, and POP3 over TLS with a certificate of
# a private CA made here), fills a maildir with messages of known ages, and
# runs tests/e2e/check_test.py, which makes the host folder (mfdmain.ini,
# kestra.ini, HOST/ files) case by case and reads what mfd-check prints,
# its exit codes and Dovecot's own log; a local mailbox goes through the
# stand-in server mfd-localpop, which the Python test starts and stops.
#
#   tests/e2e/check.sh BUILD_DIR [--wine WINDOWS_BUILD_DIR]
#
# With --wine the checks run the Windows build's mfd-check.exe under Wine
# (tools/windows/build.sh), its DLLs beside it as the package has them; the
# window's rows and the stand-in server still come from BUILD_DIR.
# Exit 77 (skipped) when Dovecot or Python is not installed.
set -euo pipefail
build_dir=$(cd "${1:?usage: check.sh BUILD_DIR [--wine WINDOWS_BUILD_DIR]}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
wine_dir=""
if [ "${2:-}" = --wine ]; then
    wine_dir=$(cd "${3:?--wine needs the Windows build folder}" && pwd)
    # shellcheck source=../../tools/windows/wine-lib.sh
    source "$here/../../tools/windows/wine-lib.sh"
    wine_prefix_ready "$build_dir/logs/wineboot.log"
    # Wine's server stays between the runs (it ends by itself 30 s after
    # the last), so that each run starts as fast as the first one after it.
    # While a server runs (an earlier step's lingers a few seconds) the
    # wish is refused: asked again for up to 10 s, then the runs go on
    # without it, only slower.
    for _ in $(seq 20); do
        if wineserver -p30 2>/dev/null; then break; fi
        sleep 0.5
    done
fi
export CHECK_WINE_DIR="$wine_dir"
# shellcheck source=dovecot-lib.sh
source "$here/dovecot-lib.sh"

for tool in dovecot openssl python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (tools/install-deps.sh test): skipped"
        exit 77
    fi
done
# The interpreter itself, not a version manager's shim in front of it.
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
export PYTHON

work=$(mktemp -d "${TMPDIR:-/tmp}/mfd-check.XXXXXX")
# Dovecot's own users must reach the server folder inside.
chmod 755 "$work"
cleanup() {
    dovecot_stop "$work/server" || true
    rm -rf "$work"
}
trap cleanup EXIT

password='s3cret-pw'
mkdir -p "$work/server" "$work/certs"
dovecot_make_certs "$work/certs"
export DOVECOT_SSL_DIR="$work/certs"
dovecot_start "$work/server" "watch:$password" "empty:$password" "big:$password"
"$PYTHON" "$here/check_test.py" write "$(dovecot_maildir "$work/server" watch)"
"$PYTHON" "$here/check_test.py" write-many "$(dovecot_maildir "$work/server" big)" 2000
dovecot_fix_owner "$work/server"

export CHECK_BUILD_DIR="$build_dir" CHECK_WORK="$work" CHECK_PASSWORD="$password"
export CHECK_PORT="$DOVECOT_PORT" CHECK_TLS_PORT="$DOVECOT_TLS_PORT"
export CHECK_SERVER_LOG="$work/server/dovecot.log" CHECK_CERTS="$work/certs"
export CHECK_FREE_PORT
CHECK_FREE_PORT=$(dovecot_free_port)
if ! "$PYTHON" "$here/check_test.py" run; then
    echo "--- dovecot log"
    tail -n 40 "$work/server/dovecot.log" || true
    exit 1
fi
