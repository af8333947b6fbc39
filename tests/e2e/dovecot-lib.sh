# Starts and stops a private Dovecot POP3 server for tests and benchmarks.
# Source this file, then:
#
#   dovecot_start DIR USER:PASSWORD...   config, users and maildirs in DIR;
#                                        sets DOVECOT_PORT and DOVECOT_PID
#   dovecot_maildir DIR USER             prints the user's maildir ("new" and
#                                        "cur" beneath it)
#   dovecot_stop DIR                     stops it (by its master.pid)
#   dovecot_make_certs DIR               a private CA and a server certificate
#                                        for localhost and 127.0.0.1 in DIR
#                                        (ca.pem, server.pem, server.key)
#
# With DOVECOT_SSL_DIR set (a folder dovecot_make_certs filled) before
# dovecot_start, the server also speaks TLS: STLS on the plain port, and
# POP3 over TLS on a port of its own, DOVECOT_TLS_PORT.
#
# Dovecot listens on 127.0.0.1 only, on a port that was free a moment before
# it started (it is retried on another port if that one was taken meanwhile).
# It refuses mail access as root, so its mail processes run as nobody; its own
# users must be able to reach DIR, so DIR is made world-readable. Its
# daemonised children keep the starting shell's output open, so all of it
# goes to a file: never read dovecot's output through a pipe.

dovecot_free_port() {
    "${PYTHON:-python3}" -c 'import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

dovecot_maildir() {
    printf '%s/mail/%s\n' "$1" "$2"
}

# Waits, with a deadline, until the master has written its pid and something
# accepts connections on the port.
dovecot_wait_ready() {
    local dir=$1 port=$2 deadline=$((SECONDS + ${3:-20}))
    while [ $SECONDS -lt $deadline ]; do
        if [ -s "$dir/run/master.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

dovecot_make_certs() {
    local dir=$1
    mkdir -p "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout "$dir/ca.key" -out "$dir/ca.pem" \
        -subj "/O=mfdkestra tests/CN=mfdkestra test CA" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" >"$dir/openssl.log" 2>&1 || return 1
    openssl req -newkey rsa:2048 -nodes -keyout "$dir/server.key" -out "$dir/server.csr" \
        -subj "/O=mfdkestra tests/CN=localhost" >>"$dir/openssl.log" 2>&1 || return 1
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' \
        >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
        -CAcreateserial -days 30 -extfile "$dir/server.ext" -out "$dir/server.pem" \
        >>"$dir/openssl.log" 2>&1 || return 1
    # Dovecot's own users read them.
    chmod 755 "$dir"
    chmod 644 "$dir/server.pem" "$dir/server.key" "$dir/ca.pem"
}

dovecot_write_config() {
    local dir=$1 port=$2 tls_port=${3:-} mail_user mail_group login_user internal_user
    local ssl_lines="ssl = no" pop3s_listener=""
    if [ -n "${DOVECOT_SSL_DIR:-}" ]; then
        ssl_lines="ssl = yes
ssl_cert = <$DOVECOT_SSL_DIR/server.pem
ssl_key = <$DOVECOT_SSL_DIR/server.key
ssl_min_protocol = TLSv1.2"
        pop3s_listener="  inet_listener pop3s {
    address = 127.0.0.1
    port = $tls_port
    ssl = yes
  }"
    fi
    if [ "$(id -u)" -eq 0 ]; then
        mail_user=nobody
        mail_group=$(id -gn nobody 2>/dev/null || echo nogroup)
        login_user=$(getent passwd dovenull >/dev/null && echo dovenull || echo nobody)
        internal_user=$(getent passwd dovecot >/dev/null && echo dovecot || echo nobody)
    else
        mail_user=$(id -un)
        mail_group=$(id -gn)
        login_user=$mail_user
        internal_user=$mail_user
    fi
    cat >"$dir/dovecot.conf" <<EOF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
protocols = pop3
listen = 127.0.0.1
$ssl_lines
disable_plaintext_auth = no
# A refused login answers at once: the tests try a wrong password on purpose.
auth_failure_delay = 0
auth_mechanisms = plain apop
mail_location = maildir:$dir/mail/%u
mail_uid = $mail_user
mail_gid = $mail_group
first_valid_uid = 0
first_valid_gid = 0
default_login_user = $login_user
default_internal_user = $internal_user
pop3_uidl_format = %08Xu%08Xv
# Without the stats writer every process stops at once on SIGTERM instead of
# waiting seconds for a stats handshake that never comes.
stats_writer_socket_path =
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/passwd
}
userdb {
  driver = static
  args = uid=$mail_user gid=$mail_group home=$dir/mail/%u
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
$pop3s_listener
}
service imap-login {
  inet_listener imap {
    port = 0
  }
}
service anvil {
  chroot =
}
EOF
}

dovecot_start() {
    local dir=$1
    shift
    mkdir -p "$dir/run" "$dir/state" "$dir/mail"
    chmod 755 "$dir"
    : >"$dir/passwd"
    local entry user
    for entry in "$@"; do
        user=${entry%%:*}
        printf '%s:{PLAIN}%s\n' "$user" "${entry#*:}" >>"$dir/passwd"
        mkdir -p "$dir/mail/$user/new" "$dir/mail/$user/cur" "$dir/mail/$user/tmp"
    done
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "nobody:$(id -gn nobody 2>/dev/null || echo nogroup)" "$dir/mail"
    fi
    local attempt
    for attempt in 1 2 3; do
        DOVECOT_PORT=$(dovecot_free_port)
        DOVECOT_TLS_PORT=
        [ -z "${DOVECOT_SSL_DIR:-}" ] || DOVECOT_TLS_PORT=$(dovecot_free_port)
        dovecot_write_config "$dir" "$DOVECOT_PORT" "$DOVECOT_TLS_PORT"
        dovecot -c "$dir/dovecot.conf" >>"$dir/dovecot.out" 2>&1 </dev/null || true
        if dovecot_wait_ready "$dir" "$DOVECOT_PORT" 20; then
            DOVECOT_PID=$(cat "$dir/run/master.pid")
            return 0
        fi
        dovecot_stop "$dir"
    done
    echo "dovecot did not start; its log:" >&2
    cat "$dir/dovecot.out" "$dir/dovecot.log" >&2 2>/dev/null || true
    return 1
}

# Makes the files added to a maildir since the start belong to the mail user.
dovecot_fix_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "nobody:$(id -gn nobody 2>/dev/null || echo nogroup)" "$1/mail"
    fi
}

dovecot_stop() {
    local dir=$1 pid deadline
    [ -s "$dir/run/master.pid" ] || return 0
    pid=$(cat "$dir/run/master.pid")
    kill "$pid" 2>/dev/null || return 0
    deadline=$((SECONDS + 10))
    # A master that has ended may linger as a zombie until it is reaped.
    while kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" != Z ] &&
        [ $SECONDS -lt $deadline ]; do
        sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/run/master.pid"
}
