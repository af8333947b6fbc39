#!/usr/bin/env bash
# Integration test against a real POP3 server: starts Dovecot on 127.0.0.1
# with its own config in a temp folder, fills a maildir with the driver's
# fixtures and runs the driver (listing with UIDL, decoded headers, messages
# received byte for byte, a delete that takes effect at the close) over
# plain POP3, POP3 over TLS on a port of its own and STLS on the plain port,
# with a certificate made here by a private CA. Then the program's own
# connect, listing and 受信→削除→切断 of every message in each of the three
# ways: the SAVE/ files must be the same bytes each time.
#
#   tests/e2e/dovecot.sh BUILD_DIR [--wine WINDOWS_BUILD_DIR]
#
# With --wine the driver's checks and the program's runs are those of the
# Windows build's dovecot_driver.exe under Wine, and the program folder of
# each run (its SAVE/ with it) lies on a Wine drive mapped to tmpfs (T:).
# Exit 77 (skipped) when Dovecot is not installed.
set -euo pipefail
build_dir=$(cd "${1:?usage: dovecot.sh BUILD_DIR [--wine WINDOWS_BUILD_DIR]}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=dovecot-lib.sh
source "$here/dovecot-lib.sh"
driver=("$build_dir/dovecot_driver")
wine_dir=""
if [ "${2:-}" = --wine ]; then
    wine_dir=$(cd "${3:?--wine needs the Windows build folder}" && pwd)
    # shellcheck source=../../tools/windows/wine-lib.sh
    source "$here/../../tools/windows/wine-lib.sh"
    wine_prefix_ready "$build_dir/logs/wineboot.log"
    driver=(wine "$wine_dir/dovecot_driver.exe")
fi

if ! command -v dovecot >/dev/null 2>&1; then
    echo "dovecot is not installed (tools/install-deps.sh test): skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mfd-dovecot.XXXXXX")
# Dovecot's own users must reach the server folder inside.
chmod 755 "$work"
# The program folders: in the work folder, or under Wine on T:, a drive
# mapped to a folder on tmpfs (another file system than the program's).
programs=$work
programs_given=$work
drive=""
if [ -n "$wine_dir" ]; then
    programs=$(mktemp -d /dev/shm/mfd-dovecot-wine-XXXXXX)
    drive=$WINEPREFIX/dosdevices/t:
    ln -sfn "$programs" "$drive"
    programs_given=T:
fi
cleanup() {
    dovecot_stop "$work/server" || true
    rm -rf "$work"
    if [ -n "$drive" ]; then
        rm -f "$drive"
        rm -rf "$programs"
    fi
}
trap cleanup EXIT

password='s3cret-pw'
mkdir -p "$work/server" "$work/certs"
dovecot_make_certs "$work/certs"
export DOVECOT_SSL_DIR="$work/certs"
# A user of its own for each run, since each run deletes: Dovecot numbers
# new mail in name order only in a maildir it has not seen before.
modes="tls stls plain"
users=()
for mode in $modes; do users+=("run-$mode:$password" "program-$mode:$password"); done
dovecot_start "$work/server" "${users[@]}"
for mode in $modes; do
    for who in run program; do
        "$build_dir/dovecot_driver" write "$(dovecot_maildir "$work/server" "$who-$mode")"
    done
done
dovecot_fix_owner "$work/server"

port_of() {
    if [ "$1" = tls ]; then echo "$DOVECOT_TLS_PORT"; else echo "$DOVECOT_PORT"; fi
}
failed() {
    echo "--- $1 failed; dovecot log"
    tail -n 40 "$work/server/dovecot.log" || true
    exit 1
}

for mode in $modes; do
    echo "--- driver checks over $mode"
    mkdir -p "$work/run-$mode"
    MFD_TEST_CA="$work/certs/ca.pem" "${driver[@]}" run "$(port_of $mode)" \
        "run-$mode" "$password" "$(dovecot_maildir "$work/server" "run-$mode")" \
        "$work/run-$mode" "$mode" || failed "run $mode"
done

for mode in $modes; do
    echo "--- the program's listing and batch over $mode"
    maildir=$(dovecot_maildir "$work/server" "program-$mode")
    count=$(find "$maildir/new" -type f | wc -l)
    mkdir -p "$programs/program-$mode"
    MFD_TEST_CA="$work/certs/ca.pem" "${driver[@]}" program \
        "$(port_of $mode)" "program-$mode" "$password" "$programs_given/program-$mode" "$mode" \
        "$count" || failed "program $mode"
    left=$(find "$maildir/new" "$maildir/cur" -type f | wc -l)
    [ "$left" -eq 0 ] || failed "program $mode: $left messages left on the server"
    # The save names carry the time of saving; the contents must match.
    (cd "$programs/program-$mode/SAVE" && find . -type f -exec sha256sum {} + | cut -d' ' -f1 |
        sort) >"$work/saved-$mode.txt"
    [ "$(wc -l <"$work/saved-$mode.txt")" -eq "$count" ] || failed "program $mode: not $count files"
done
cmp "$work/saved-plain.txt" "$work/saved-tls.txt" || failed "SAVE/ over SSL/TLS differs from plain"
cmp "$work/saved-plain.txt" "$work/saved-stls.txt" || failed "SAVE/ over STLS differs from plain"
echo "dovecot: plain, SSL/TLS and STLS agree"
