#!/usr/bin/env bash
# Installs, with apt-get, what this machine lacks for one use of the project:
#
#   tools/install-deps.sh demo   building the program and the stand-in server
#                                and running the demo (with Xvfb, xdotool,
#                                xclip and ImageMagick only when there is no
#                                display, or MFD_DEMO_HEADLESS=1)
#   tools/install-deps.sh test   the whole test suite: the above, the tools of
#                                the end-to-end test, clang's sanitizer
#                                runtimes (ThreadSanitizer), clang-format and
#                                Dovecot's POP3 server, fusefat, dosfstools
#   tools/install-deps.sh [all]  the test set and what the benchmarks add
#
# Needs root (or sudo) only when something is missing; it runs apt-get
# update before installing.
#
# Dovecot is installed as a program for the tests only, which start their own
# server on loopback. The system service the package brings is kept from
# starting while it installs, and disabled and stopped right after, so no
# POP3 service runs on this machine, then or at the next boot. A system
# Dovecot that is enabled or running with the package's own untouched
# configuration (as an earlier install for the tests left it) is disabled and
# stopped the same way; a Dovecot someone has configured is left alone.
set -euo pipefail

usage() {
    sed -n '2,15s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

set_name=${1:-all}
# Ninja and clang build the program in half the time of make and gcc
# (tools/build.sh).
build=(build-essential cmake ninja-build clang pkg-config ccache qt6-base-dev qt6-base-dev-tools libgl-dev
    libgmime-3.0-dev libssl-dev libasound2-dev
    # Qt's own dialogs (the file chooser) in Japanese, like the program.
    qt6-translations-l10n
    # CMake looks for GoogleTest whenever it configures the project.
    libgtest-dev python3)
fonts=(fonts-noto-cjk)
headless=(xvfb xdotool xclip imagemagick)
# The checks of the test command: clang's sanitizer runtimes (a
# recommendation of clang that --no-install-recommends would leave out),
# and clang-format.
checks=(libclang-rt-dev clang-format
    # The Dovecot test and the benchmark make their own CA and server
    # certificate with the openssl command.
    openssl
    # The save folder's tests mount a FAT image through FUSE, as many USB
    # sticks and shares are.
    fusefat dosfstools)
packages=()
with_dovecot=0
case "$set_name" in
demo)
    packages=("${build[@]}" "${fonts[@]}")
    if [ -z "${DISPLAY:-}" ] || [ "${MFD_DEMO_HEADLESS:-0}" = 1 ]; then
        packages+=("${headless[@]}")
    fi
    ;;
test)
    packages=("${build[@]}" "${fonts[@]}" "${headless[@]}" "${checks[@]}")
    with_dovecot=1
    ;;
all)
    packages=("${build[@]}" "${fonts[@]}" "${headless[@]}" "${checks[@]}" libbenchmark-dev curl)
    with_dovecot=1
    ;;
-h | --help) usage ;;
*) usage ;;
esac

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
updated=0
apt_install() {
    if [ $updated -eq 0 ]; then
        "${sudo_cmd[@]}" apt-get update
        updated=1
    fi
    # Through env: sudo would drop the variable, and a package could then
    # stop to ask a question nobody sees.
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "$@"
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    apt_install "${missing[@]}"
fi

[ $with_dovecot -eq 1 ] || exit 0

# --- Dovecot, for the tests only --------------------------------------------

dovecot_pid() {
    # The system server's own pid file; the tests' servers keep theirs in
    # their temp folders.
    local pid
    pid=$(cat /run/dovecot/master.pid 2>/dev/null) || return 1
    [ -n "$pid" ] && [ -d "/proc/$pid" ] && echo "$pid"
}

dovecot_service_on() {
    local unit state
    if command -v systemctl >/dev/null 2>&1; then
        for unit in dovecot.service dovecot.socket; do
            # is-enabled reads the unit links and needs no running systemd.
            state=$(systemctl is-enabled "$unit" 2>/dev/null || true)
            case "$state" in enabled | enabled-runtime) return 0 ;; esac
        done
    fi
    compgen -G "/etc/rc[2-5].d/S*dovecot" >/dev/null && return 0
    dovecot_pid >/dev/null
}

# True when every configuration file of the system Dovecot is as its package
# wrote it (dpkg's conffiles and ucf's record of dovecot.conf and conf.d/)
# and none has been added: nobody has set this Dovecot up as a server.
dovecot_untouched() {
    local sums file
    sums=$(
        dpkg-query -W -f='${Conffiles}\n' dovecot-core dovecot-pop3d 2>/dev/null |
            awk 'NF >= 2 && $3 != "obsolete" { print $2 "  " $1 }'
        grep ' /etc/dovecot/' /var/lib/ucf/hashfile 2>/dev/null || true
    )
    [ -n "$sums" ] || return 1
    (cd / && printf '%s\n' "$sums" | md5sum --check --quiet --status) || return 1
    while IFS= read -r file; do
        printf '%s\n' "$sums" | grep -qF "  $file" || return 1
    done < <(find /etc/dovecot -type f -name '*.conf*')
}

dovecot_service_off() {
    if [ -d /run/systemd/system ]; then
        "${sudo_cmd[@]}" systemctl disable --now dovecot.service dovecot.socket >/dev/null 2>&1 ||
            true
    elif command -v systemctl >/dev/null 2>&1; then
        # No systemd running (a container, a chroot): only the unit links.
        "${sudo_cmd[@]}" systemctl disable dovecot.service dovecot.socket >/dev/null 2>&1 || true
    fi
    # The boot links of the init script (sysvinit, and what systemd's sysv
    # generator would read).
    if [ -e /etc/init.d/dovecot ]; then
        "${sudo_cmd[@]}" update-rc.d dovecot disable >/dev/null 2>&1 || true
    fi
    if dovecot_pid >/dev/null; then
        # Without systemd, through the package's own script.
        "${sudo_cmd[@]}" /etc/init.d/dovecot stop >/dev/null 2>&1 || true
    fi
    if dovecot_service_on; then
        echo "install-deps: could not disable the system Dovecot service; disable it by hand" >&2
        return 1
    fi
}

if ! installed dovecot-pop3d; then
    echo "installing: dovecot-pop3d (for the tests only; its system service stays off)"
    # A policy that forbids every service start, for this one install, so the
    # package's service never starts. An existing policy is left as it is.
    policy=/usr/sbin/policy-rc.d
    own_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# mfdkestra: tools/install-deps.sh, while installing Dovecot\nexit 101\n' |
            "${sudo_cmd[@]}" tee "$policy" >/dev/null
        "${sudo_cmd[@]}" chmod 755 "$policy"
        own_policy=1
        trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
    fi
    apt_install dovecot-pop3d
    if [ $own_policy -eq 1 ]; then
        "${sudo_cmd[@]}" rm -f "$policy"
        trap - EXIT
    fi
    dovecot_service_off
elif dovecot_service_on && dovecot_untouched; then
    echo "disabling the system Dovecot service (installed for the tests, never configured)"
    dovecot_service_off
fi
