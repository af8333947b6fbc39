#!/usr/bin/env bash
# Integration test against a real POP3 server: starts Dovecot on 127.0.0.1
# with its own config in a temp folder, fills a maildir with the driver's
# fixtures and runs the driver (listing with UIDL, decoded headers, messages
# received byte for byte, a delete that takes effect at the close).
#
#   tests/e2e/dovecot.sh BUILD_DIR
#
# Exit 77 (skipped) when Dovecot is not installed.
set -euo pipefail
build_dir=$(cd "${1:?usage: dovecot.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=dovecot-lib.sh
source "$here/dovecot-lib.sh"

if ! command -v dovecot >/dev/null 2>&1; then
    echo "dovecot is not installed (tools/install-deps.sh test): skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mfd-dovecot.XXXXXX")
# Dovecot's own users must reach the server folder inside.
chmod 755 "$work"
cleanup() {
    dovecot_stop "$work/server" || true
    rm -rf "$work"
}
trap cleanup EXIT

user=alice
password='s3cret-pw'
mkdir -p "$work/server" "$work/program"
dovecot_start "$work/server" "$user:$password"
maildir=$(dovecot_maildir "$work/server" "$user")
"$build_dir/dovecot_driver" write "$maildir"
dovecot_fix_owner "$work/server"

if ! "$build_dir/dovecot_driver" run "$DOVECOT_PORT" "$user" "$password" "$maildir" \
    "$work/program"; then
    echo "--- dovecot log"
    tail -n 40 "$work/server/dovecot.log" || true
    exit 1
fi
