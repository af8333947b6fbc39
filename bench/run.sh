#!/usr/bin/env bash
# Benchmarks, in one run (see bench/README.md): builds with -DMFD_BENCH=ON in
# build-bench/, starts Dovecot on 127.0.0.1 with mailboxes of 1,000, 10,000
# and 100,000 messages, a 50 MiB message, a 200 MiB message and a
# 50,000-message mailbox, starts Xvfb when there is no display, and prints one
# line per figure. Stops everything it started. Arguments go to
# `bench.py run` (for example `--parts remote,large`).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
tools/install-deps.sh
command -v curl >/dev/null 2>&1 || echo "curl is not installed: the curl figures are left out"
# Only the benchmark's own targets, two jobs at most: the machine is shared.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFD_BENCH=ON >/dev/null
cmake --build build-bench -j2 --target mfd_bench bench_bare_window pausecount bench_pop3_client \
    mfd-check >/dev/null
# The interpreter itself: a version-manager shim would add its own start-up
# to every python figure.
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
export PYTHON
# shellcheck source=../tests/e2e/dovecot-lib.sh
source "$src/tests/e2e/dovecot-lib.sh"
# shellcheck source=../tests/e2e/x11-lib.sh
source "$src/tests/e2e/x11-lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/mfd-bench.XXXXXX")
chmod 755 "$work"
XVFB_PID=
cleanup() {
    dovecot_stop "$work/server" || true
    x11_stop_pid "$XVFB_PID"
    rm -rf "$work"
}
trap cleanup EXIT

echo "preparing the mailboxes ..."
mkdir -p "$work/server/mail"
# TLS beside plain: a CA and server certificate of the run's own, STLS on the
# plain port and POP3 over TLS on DOVECOT_TLS_PORT; the program trusts the CA
# through MFD_TEST_CA.
dovecot_make_certs "$work/certs"
export DOVECOT_SSL_DIR="$work/certs"
export MFD_TEST_CA="$work/certs/ca.pem"
"$PYTHON" bench/bench.py prepare "$work/server/mail"
dovecot_start "$work/server" list1k:bench-pw list10k:bench-pw list100k:bench-pw big50:bench-pw big200:bench-pw list50k:bench-pw
dovecot_fix_owner "$work/server"
if [ -z "${DISPLAY:-}" ]; then
    x11_start_xvfb "$work"
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
mkdir -p "$work/xdg"
chmod 700 "$work/xdg"
export XDG_RUNTIME_DIR="$work/xdg"
"$PYTHON" bench/bench.py run --build "$src/build-bench" --port "$DOVECOT_PORT" \
    --tls-port "$DOVECOT_TLS_PORT" --work "$work" "$@"
