#!/usr/bin/env python3
"""mfd-check against Dovecot (started by tests/e2e/check.sh).

  check_test.py write MAILDIR   the messages, of known ages, into MAILDIR/new
  check_test.py write-many MAILDIR N   N small messages into MAILDIR/new
  check_test.py run             the checks; the environment names the server

The host folder is made here case by case: mfd-check is copied into it (it
reads the folder it lies in) beside mfdmain.ini, kestra.ini and HOST/ with
the known-message log and the error mark file, written as the host product
writes them (CP932, CR LF). Files the monitoring user cannot read are made
so for real: run as root, the test runs mfd-check as "nobody" there. What mfd-check prints is read as a monitoring
system would: the status line with a parser of the Monitoring Plugins
guidelines (its own range evaluation, not the program's), the list with
Python's csv and json; the rows are held against those the window's listing
builds (listing_rows_driver), and Dovecot's own log tells which commands
each session sent.
"""
import csv
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
from email.header import Header
from email.utils import formatdate

# age in seconds, sender name, address, subject, multipart
MESSAGES = [
    (3 * 86400, "山田 花子", "hanako@example.jp", "会議室の予約について", False),
    (2 * 86400, "経理部", "keiri@example.com", "請求書の送付", True),
    (5 * 3600, "田中 健太", "kenta@example.jp", "出張報告", False),
    (2 * 3600, "", "bulk@example.net", "weekly report", False),
    (30 * 60, "佐藤", "sato@example.jp", "至急：確認をお願いします", False),
    (10 * 60, "鈴木", "suzuki@example.jp", "明日の予定", False),
]
STAMP_FILE = "written-at"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return ok


def message_bytes(index, written_at):
    age, name, address, subject, multipart = MESSAGES[index]
    charset = "iso-2022-jp" if index % 2 == 0 else "utf-8"
    sender = address
    if name:
        sender = Header(name, charset).encode() + " <" + address + ">"
    lines = [
        "From: " + sender,
        "To: watch@example.jp",
        "Subject: " + Header(subject, charset).encode(),
        "Date: " + formatdate(written_at - age),
        "Message-ID: <m%d@example.jp>" % index,
        "MIME-Version: 1.0",
    ]
    if multipart:
        lines += ['Content-Type: multipart/mixed; boundary="b-%d"' % index, "",
                  "--b-%d" % index, "Content-Type: text/plain", "", "body", "--b-%d--" % index]
    else:
        lines += ["Content-Type: text/plain; charset=us-ascii", "", "body of %d" % index,
                  ".leading dot"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def write(maildir):
    written_at = int(time.time())
    for i in range(len(MESSAGES)):
        with open(os.path.join(maildir, "new", "10000000%02d.msg%d" % (i + 1, i)), "wb") as f:
            f.write(message_bytes(i, written_at))
    with open(os.path.join(maildir, STAMP_FILE), "w") as f:
        f.write(str(written_at))


def write_many(maildir, count):
    written_at = int(time.time())
    for i in range(count):
        with open(os.path.join(maildir, "new", "20000000%05d.many%d" % (i, i)), "wb") as f:
            f.write(("From: bulk%d@example.jp\r\nSubject: many %d\r\nDate: %s\r\n\r\nbody\r\n" %
                     (i, i, formatdate(written_at - 60))).encode("ascii"))


# --- the host folder ---------------------------------------------------------

def scrambled(password):
    return "".join("%02X" % b for b in password.encode("cp932"))[::-1]


def local_text(when):
    return time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(when))


# With CHECK_WINE_DIR, the Windows build's mfd-check.exe from that folder runs
# under Wine in place of the Linux one (the window's rows and the stand-in
# server still come from CHECK_BUILD_DIR).
WINE_DIR = os.environ.get("CHECK_WINE_DIR", "")
# When the last run of mfd-check printed its line. Under Wine a program's
# start, and its end after its last line, take from under one to several
# seconds on a loaded machine, outside the program's own clock: there a run
# is timed from the first connection it made, which the test's own servers
# note, to its line.
last_output_at = 0.0


class HostFolder:
    def __init__(self, root, build_dir):
        self.root = root
        os.makedirs(os.path.join(root, "HOST"), exist_ok=True)
        if WINE_DIR:
            # As the package has it: the libraries beside the program.
            self.program = os.path.join(root, "mfd-check.exe")
            shutil.copy2(os.path.join(WINE_DIR, "mfd-check.exe"), self.program)
            for name in os.listdir(WINE_DIR):
                if name.lower().endswith(".dll"):
                    os.symlink(os.path.join(WINE_DIR, name), os.path.join(root, name))
        else:
            self.program = os.path.join(root, "mfd-check")
            shutil.copy2(os.path.join(build_dir, "mfd-check"), self.program)

    def write_text(self, name, text):
        with open(os.path.join(self.root, name), "wb") as f:
            f.write(text.replace("\n", "\r\n").encode("cp932"))

    def settings(self, accounts, security="", timeout=20):
        """accounts: {number: (host, port, user, password)}"""
        ini = ""
        for number, (host, port, user, password) in sorted(accounts.items()):
            ini += ("[HOST_%s]\nPOP3HostName=%s\nPOP3UserName=%s\nPOP3Password=%s\n"
                    "PORT_NO=%d\nUSE_APOP=1\n" % ("123456789A"[number - 1], host, user,
                                                  scrambled(password), port))
        ini += "[DEBUG]\nTIME_OUT=%d\n" % timeout
        self.write_text("mfdmain.ini", ini)
        self.write_text("kestra.ini", "[OPTION]\nF2=1\n[SECURITY]\n" + security)

    def log(self, entries):
        """entries: (uid, date text, sender, subject, multipart)"""
        text = ""
        for uid, date, sender, subject, multipart in entries:
            # mark, 11 unread characters, the date at 13..31, 2 unread, then
            # sender ",\t" subject
            text += ("*" if multipart else " ") + "00000000001" + date + "  " + sender + ",\t" + \
                subject + "\n" + uid + "\n\n"
        self.write_text(os.path.join("HOST", "HOST01.LOG"), text)

    def error_mark(self, value, uid):
        self.write_text(os.path.join("HOST", "ERRC01.TXT"),
                        "line 1\nline 2\nERROR_CODE=%d\nMESSAGE_ID=%s\n" % (value, uid))

    def run(self, *args, as_monitor=False):
        """`as_monitor`: as a user of its own (nobody when the test runs as
        root), so that a file made unreadable is unreadable to it."""
        prefix = []
        if as_monitor and os.geteuid() == 0:
            prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        if WINE_DIR:
            prefix = ["wine"]
        started = time.monotonic()
        proc = subprocess.Popen(prefix + [self.program] + list(args), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        # When the status line came, for a run timed under Wine.
        stdout = bytearray()
        first_output = []

        def read_stdout():
            while True:
                data = proc.stdout.read1(65536)
                if not data:
                    return
                if not first_output:
                    first_output.append(time.monotonic())
                stdout.extend(data)

        reader = threading.Thread(target=read_stdout, daemon=True)
        reader.start()
        stderr = proc.stderr.read()
        proc.wait(timeout=120)
        reader.join()
        proc.stdout.close()
        proc.stderr.close()
        ended = time.monotonic()
        global last_output_at
        last_output_at = first_output[0] if first_output else ended
        return (proc.returncode, stdout.decode("utf-8"), stderr.decode("utf-8"), ended - started)


# --- the plugin output, read by the guidelines ------------------------------

STATES = ["OK", "WARNING", "CRITICAL", "UNKNOWN"]
STATUS = re.compile(r"^(?P<service>[A-Z0-9_]+) (?P<state>OK|WARNING|CRITICAL|UNKNOWN) - "
                    r"(?P<text>[^|]*?)(?: \| (?P<perf>[^|]*))?$")
PERF = re.compile(r"^(?P<label>'[^'=]+'|[^'= ]+)=(?P<value>-?[0-9]+(?:\.[0-9]+)?)"
                  r"(?P<uom>us|ms|s|%|B|KB|MB|TB|c)?"
                  r"(?:;(?P<warn>[^;]*)(?:;(?P<crit>[^;]*)(?:;(?P<min>[^;]*)"
                  r"(?:;(?P<max>[^;]*))?)?)?)?$")
RANGE = re.compile(r"^(?P<inside>@)?(?:(?P<start>~|-?[0-9.]+)?:)?(?P<end>-?[0-9.]+)?$")


def range_alerts(text, value):
    """The guidelines' range syntax; True when `value` raises the alert."""
    m = RANGE.match(text)
    assert m and (m.group("start") is not None or m.group("end") is not None), text
    start = m.group("start")
    low = float("-inf") if start == "~" else float(start or 0)
    high = float(m.group("end")) if m.group("end") is not None else float("inf")
    inside = low <= value <= high
    return inside if m.group("inside") else not inside


def parse_status(out):
    lines = out.splitlines()
    check(len(lines) == 1, "one line of output: %r" % out)
    m = STATUS.match(lines[0] if lines else "")
    if not check(m is not None, "a plugin status line: %r" % out):
        return None
    perf = {}
    for item in (m.group("perf") or "").split():
        p = PERF.match(item)
        if check(p is not None, "performance data item %r" % item):
            perf[p.group("label").strip("'")] = p
    return m, perf


def run_length(result, server):
    """How long the run took; under Wine, from its first connection to
    `server` (a FakeServer or StallingProxy) to its line."""
    if WINE_DIR and server is not None and server.accepted_at is not None:
        return last_output_at - server.accepted_at
    return result[3]


def expect_failure(result, state, words=(), within=None, server=None):
    """A run that could not count: one status line in `state` without
    performance data, saying `words`; with `within`, ended in that time
    (timed as run_length does)."""
    code, out, err, _ = result
    took = run_length(result, server)
    print("   ", out.strip(), "(exit %d, %.2f s)" % (code, took), flush=True)
    parsed = parse_status(out)
    if parsed is None:
        return None
    m, perf = parsed
    check(m.group("state") == state, "state %s: %r %r" % (state, out, err))
    check(code == STATES.index(m.group("state")), "exit code %d for %r" % (code, out))
    check(not perf, "no performance data for a run that counted nothing: %r" % out)
    for w in words:
        check(w in m.group("text"), "%r in %r" % (w, m.group("text")))
    if within is not None:
        check(took < within, "ends within %.1f s: %.2f s" % (within, took))
    return m


def expect_state(result, state, unknown=None, marked=0, age=None, tolerance=600):
    code, out, err, _ = result
    print("   ", out.strip(), "(exit %d)" % code, flush=True)
    parsed = parse_status(out)
    if parsed is None:
        return None
    m, perf = parsed
    check(m.group("service") == "MFD", "the label is MFD: %r" % out)
    check(m.group("state") == state, "state %s: %r %r" % (state, out, err))
    check(code == STATES.index(m.group("state")), "exit code %d for %r" % (code, out))
    if state == "UNKNOWN":
        check(not perf, "no performance data with UNKNOWN: %r" % out)
        return m
    for label, uom in (("messages", None), ("unknown", None), ("marked", None),
                       ("oldest_unknown", "s"), ("size", "B")):
        if check(label in perf, "%s in the performance data: %r" % (label, out)):
            check(perf[label].group("uom") == uom, "%s is in %s: %r" % (label, uom, out))
    if not all(k in perf for k in ("unknown", "oldest_unknown", "marked")):
        return m
    # The state again, from the performance data alone.
    derived = "OK"
    for label in ("unknown", "oldest_unknown"):
        value = float(perf[label].group("value"))
        warn, crit = perf[label].group("warn"), perf[label].group("crit")
        if crit and range_alerts(crit, value):
            derived = "CRITICAL"
        elif warn and range_alerts(warn, value) and derived == "OK":
            derived = "WARNING"
    check(derived == m.group("state"), "the thresholds in the data give %s: %r" % (derived, out))
    if unknown is not None:
        check(int(perf["unknown"].group("value")) == unknown, "%d unknown: %r" % (unknown, out))
    check(int(perf["marked"].group("value")) == marked, "%d marked: %r" % (marked, out))
    if age is not None:
        got = int(perf["oldest_unknown"].group("value"))
        check(age <= got <= age + tolerance, "oldest unknown about %d s: %r" % (age, out))
    return m, perf


# --- Dovecot's own account of each session ----------------------------------

class ServerLog:
    # Dovecot's logout line: why the session ended ("Logged out" after QUIT),
    # then how many TOP, RETR and DELE it served.
    SESSION = re.compile(r"Disconnected: (.*?) top=(\d+)/\d+, retr=(\d+)/\d+, del=(\d+)/\d+")

    def __init__(self, path):
        self.path = path
        self.offset = os.path.getsize(path)

    def sessions_since(self, expected, deadline=15):
        """(how it ended, top, retr, del) of each POP3 session logged since
        the last call; waits, with a deadline, until `expected` of them are
        there."""
        end = time.monotonic() + deadline
        while True:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
            # Whole lines only: one being written is read next time.
            data = data[:data.rfind(b"\n") + 1]
            text = data.decode("utf-8", "replace")
            found = [(m.group(1),) + tuple(map(int, m.groups()[1:]))
                     for m in self.SESSION.finditer(text)]
            if len(found) >= expected or time.monotonic() > end:
                self.offset += len(data)
                return found
            time.sleep(0.05)


# --- a server that stalls or crawls -----------------------------------------

class FakeServer(threading.Thread):
    """A POP3 server on 127.0.0.1 that answers each command after `delay`
    seconds and never answers the command `stall_on`; without `greet` it
    never says its greeting; with `trickle` it sends a LIST of that many
    lines a byte every 10 ms. It records what the client sent until the
    client closed."""

    def __init__(self, delay=0.0, stall_on=None, greet=True, trickle=0, capa="-ERR\r\n"):
        super().__init__(daemon=True)
        self.delay, self.stall_on, self.greet, self.trickle = delay, stall_on, greet, trickle
        self.capa = capa
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.commands = []
        self.accepted_at = None
        self.accepted = threading.Event()
        self.closed = threading.Event()

    def run(self):
        conn, _ = self.listener.accept()
        self.accepted_at = time.monotonic()
        self.accepted.set()
        replies = {"APOP": "+OK\r\n", "USER": "+OK\r\n", "PASS": "+OK\r\n",
                   "STAT": "+OK 1 100\r\n", "LIST": "+OK\r\n1 100\r\n.\r\n",
                   "UIDL": "+OK\r\n1 fake-1\r\n.\r\n", "CAPA": self.capa,
                   "TOP": "+OK\r\nSubject: x\r\n\r\n.\r\n", "QUIT": "+OK\r\n"}
        if self.trickle:
            replies["STAT"] = "+OK %d %d\r\n" % (self.trickle, 100 * self.trickle)
        with conn:
            time.sleep(self.delay)
            if self.greet:
                conn.sendall(b"+OK ready <1.2@fake>\r\n")
            pending = b""
            stalled = False
            while True:
                try:
                    data = conn.recv(4096)
                except OSError:
                    break
                if not data:
                    break
                pending += data
                while b"\r\n" in pending:
                    line, pending = pending.split(b"\r\n", 1)
                    word = line.decode("ascii", "replace").split(" ")[0].upper()
                    self.commands.append(word)
                    if stalled or word == self.stall_on:
                        stalled = True
                        continue
                    time.sleep(self.delay)
                    try:
                        if word == "LIST" and self.trickle:
                            body = "+OK\r\n" + "".join(
                                "%d 100\r\n" % (n + 1) for n in range(self.trickle)) + ".\r\n"
                            for byte in body.encode():
                                conn.sendall(bytes([byte]))
                                time.sleep(0.01)
                        else:
                            conn.sendall(replies.get(word, "-ERR\r\n").encode())
                    except OSError:
                        break
        self.closed.set()


class StallingProxy(threading.Thread):
    """Passes one connection through to the server on `target_port` until the
    client has sent `stall_after`; from then on nothing of the server's
    reaches the client: the real server, fallen silent mid-session. With
    `throttle`, the server's bytes pass 512 at a time, that many seconds
    apart: a slow line."""

    def __init__(self, target_port, stall_after, throttle=0.0):
        super().__init__(daemon=True)
        self.target_port, self.stall_after, self.throttle = target_port, stall_after, throttle
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.accepted_at = None
        self.closed = threading.Event()

    def run(self):
        client, _ = self.listener.accept()
        self.accepted_at = time.monotonic()
        server = socket.create_connection(("127.0.0.1", self.target_port))
        stalled = threading.Event()

        def down():
            while True:
                try:
                    data = server.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                for at in range(0, len(data), 512 if self.throttle else len(data)):
                    if stalled.is_set():
                        break
                    try:
                        client.sendall(data[at:at + 512] if self.throttle else data)
                    except OSError:
                        return
                    time.sleep(self.throttle)

        downward = threading.Thread(target=down, daemon=True)
        downward.start()
        sent = b""
        try:
            while True:
                # A client that ends with bytes unread resets the connection.
                try:
                    data = client.recv(65536)
                except OSError:
                    break
                if not data:
                    break
                sent += data
                # Before the command goes on, so that no byte of its reply passes.
                if self.stall_after in sent:
                    stalled.set()
                server.sendall(data)
        finally:
            try:
                server.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            downward.join()
            server.close()
            client.close()
            self.closed.set()


# --- the run -----------------------------------------------------------------

def driver_rows(build_dir, host_root, port, password):
    done = subprocess.run([os.path.join(build_dir, "listing_rows_driver"), host_root, str(port),
                           "watch", password], capture_output=True, timeout=120)
    check(done.returncode == 0, "the window's listing: %s" % done.stderr.decode("utf-8", "replace"))
    rows = []
    for line in done.stdout.decode("ascii").splitlines():
        rows.append(tuple(bytes.fromhex(f[1:]).decode("utf-8") for f in line.split(" ")))
    return rows


def parse_list(out, form):
    if form == "json":
        data = json.loads(out)
        check(isinstance(data, list), "json: one array")
        rows = []
        for item in data:
            check(isinstance(item["number"], int), "json: the number is a number")
            rows.append((str(item["number"]), item["date"], item["size"], item["sender"],
                         item["subject"], item["known"], item["uid"]))
        return rows
    reader = csv.reader(io.StringIO(out, newline=""),
                        **({"delimiter": "\t", "quoting": csv.QUOTE_NONE} if form == "tsv" else {}))
    table = [tuple(r) for r in reader]
    check(table[:1] == [("number", "date", "size", "sender", "subject", "known", "uid")],
          "%s: the header line names the columns" % form)
    return table[1:]


def local_mailbox(build_dir, work, written_at):
    """L1: the host product's local mailbox of account 1, served by the
    stand-in mfd-localpop (IDs by OIDL), its password plain in _PASS_.CFG."""
    host = HostFolder(os.path.join(work, "local"), build_dir)
    box = os.path.join(host.root, "box1")
    os.makedirs(box)
    with open(os.path.join(box, "_PASS_.CFG"), "wb") as f:
        f.write(b"boxpw\r\n")
    # The first one the host product fetched from upstream (its ID there in
    # X-UIDL); the second, 30 minutes old, it does not know.
    with open(os.path.join(box, "1.eml"), "wb") as f:
        f.write(b"X-UIDL: up-1\r\n" + message_bytes(0, written_at))
    with open(os.path.join(box, "2.eml"), "wb") as f:
        f.write(message_bytes(4, written_at))
    host.write_text("mfdmain.ini", "[HOST_1]\nMBOX_PATH=%s\n" % box)
    with open(os.path.join(work, "localpop.err"), "wb") as err:
        server = subprocess.Popen([os.path.join(build_dir, "mfd-localpop"), "--ini",
                                   os.path.join(host.root, "mfdmain.ini"), "--port", "0"],
                                  stdout=subprocess.PIPE, stderr=err, stdin=subprocess.DEVNULL)
    try:
        # It prints its port once it listens (or ends, and the line is empty).
        first = server.stdout.readline().decode("ascii", "replace")
        if not check(first.startswith("PORT "), "mfd-localpop listens: %r" % first):
            return
        host.write_text("kestra.ini", "[OPTION]\nMBOX_ADDR=127.0.0.1\nMBOX_PORT=%d\n" %
                        int(first.split()[1]))
        host.log([("up-1", local_text(written_at), "upstream-sender", "取得済み", False)])
        expect_state(host.run("check", "L1", "-w", "0"), "WARNING", unknown=1, age=30 * 60)
        code, out, err, _ = host.run("list", "L1", "--format", "json")
        rows = json.loads(out) if code == 0 else []
        check([(r["known"], r["subject"]) for r in rows] ==
              [("yes", "取得済み"), ("no", MESSAGES[4][3])] and rows[0]["uid"] == "up-1",
              "the local mailbox's rows: %r %r" % (rows, err))
    finally:
        server.terminate()
        server.wait(timeout=30)
        server.stdout.close()
    with open(os.path.join(box, "_PASS_.CFG"), "rb") as f:
        check(f.read() == b"boxpw\r\n", "the plain mailbox password is left as it was")
    with open(os.path.join(work, "localpop.err"), encoding="utf-8", errors="replace") as f:
        commands = [line.split("] ", 1)[1].strip() for line in f if line.startswith("[")]
    check("OIDL" in commands and "TOP 1 0" not in commands and
          commands.count("TOP 2 0") == 2 and commands.count("QUIT") == 2 and
          not any(c.split(" ")[0] in ("RETR", "DELE", "UIDL") for c in commands),
          "the stand-in server saw OIDL, a header only of the unknown message, QUIT: %r" %
          commands)


def main():
    build_dir = os.environ["CHECK_BUILD_DIR"]
    work = os.environ["CHECK_WORK"]
    password = os.environ["CHECK_PASSWORD"]
    port, tls_port = int(os.environ["CHECK_PORT"]), int(os.environ["CHECK_TLS_PORT"])
    free_port = int(os.environ["CHECK_FREE_PORT"])
    certs = os.environ["CHECK_CERTS"]
    maildir = os.path.join(work, "server", "mail", "watch")
    with open(os.path.join(maildir, STAMP_FILE)) as f:
        written_at = int(f.read())
    server_log = ServerLog(os.environ["CHECK_SERVER_LOG"])
    host = HostFolder(os.path.join(work, "host"), build_dir)
    accounts = {1: ("127.0.0.1", port, "watch", password)}
    if WINE_DIR:
        print("--- under Wine: %s" % host.program, flush=True)
    host.settings(accounts)
    host.log([])

    print("--- the window's rows, with a log that knows nothing", flush=True)
    rows = driver_rows(build_dir, host.root, port, password)
    check(len(rows) == len(MESSAGES), "one row per message: %d" % len(rows))
    if len(rows) != len(MESSAGES):
        return
    uids = [r[6] for r in rows]
    check(len(set(uids)) == len(uids) and all(uids), "distinct unique IDs")
    for i, row in enumerate(rows):
        age, name, address, subject, multipart = MESSAGES[i]
        size = len(message_bytes(i, written_at))
        want = (str(i + 1), local_text(written_at - age),
                ("* " if multipart else "") + str((size + 1023) // 1024),
                (name + " <" + address + ">") if name else address, subject, "no")
        check(row[:6] == want, "row %d decoded as the window shows it: %r, want %r" %
              (i + 1, row[:6], want))
    server_log.sessions_since(1)

    def known(indexes):
        # The host product's log entries for these messages (its own words).
        host.log([(uids[i], local_text(written_at - MESSAGES[i][0]), "log-sender-%d" % i,
                   "ログの件名 %d" % i, MESSAGES[i][4]) for i in indexes])

    def listed_session(unknown_rows):
        sessions = server_log.sessions_since(1)
        if check(len(sessions) == 1, "one POP3 session in the server's log: %r" % sessions):
            how, top, retr, dele = sessions[0]
            check(how == "Logged out", "ended by QUIT: %r" % (sessions[0],))
            check(retr == 0 and dele == 0, "no RETR, no DELE: %r" % (sessions[0],))
            check(top == unknown_rows, "TOP only for the %d unknown messages: %r" %
                  (unknown_rows, sessions[0]))

    thresholds = ["-w", "2", "-c", "4", "--age-warning", "1h", "--age-critical", "1d"]
    cases = [
        # log knows, extra arguments, state, unknown, oldest unknown age
        ("every message known", range(6), thresholds, "OK", 0, 0),
        ("two unknown, 30 min old", range(4), thresholds[:4], "OK", 2, 30 * 60),
        ("warning by count", range(3), thresholds[:4], "WARNING", 3, 2 * 3600),
        ("critical by count", range(1), thresholds[:4], "CRITICAL", 5, 2 * 86400),
        ("ok by age", [0, 1, 2, 3, 4], thresholds[4:], "OK", 1, 10 * 60),
        ("warning by age", [0, 1, 2, 4, 5], ["-w", "5"] + thresholds[4:], "WARNING", 1, 2 * 3600),
        ("critical by age", [1, 2, 3, 4, 5], thresholds, "CRITICAL", 1, 3 * 86400),
        ("range syntax: alert inside @1:2", range(4), ["-w", "@1:2"], "WARNING", 2, 30 * 60),
        ("range syntax: at least 3", range(4), ["-c", "3:"], "CRITICAL", 2, 30 * 60),
    ]
    for title, indexes, args, state, unknown, age in cases:
        print("--- check:", title, flush=True)
        known(list(indexes))
        result = host.run("check", "1", *args)
        expect_state(result, state, unknown=unknown, age=age)
        listed_session(unknown)

    print("--- the error-marked message is counted on its own", flush=True)
    known(range(4))
    host.error_mark(1, uids[5])
    parsed = expect_state(host.run("check", "1", *thresholds), "OK", unknown=1, marked=1,
                          age=30 * 60)
    if parsed:
        check("1 error-marked" in parsed[0].group("text"), "the text names the marked message")
        check(int(parsed[1]["size"].group("value")) ==
              sum(len(message_bytes(i, written_at)) for i in range(6)),
              "size is the mailbox's octets by STAT")
    listed_session(2)

    print("--- list in every format against the window's rows", flush=True)
    window = driver_rows(build_dir, host.root, port, password)
    server_log.sessions_since(1)
    check([r[5] for r in window] == ["yes", "yes", "yes", "yes", "no", "no !"],
          "the window's known marks: %r" % [r[5] for r in window])
    check(window[1][2].startswith("* ") and window[1][4] == "ログの件名 1",
          "a known row takes the log's subject and mark: %r" % (window[1],))
    for form in ("tsv", "csv", "json"):
        code, out, err, _ = host.run("list", "1", "--format", form)
        check(code == 0 and err == "", "list %s exits 0: %d %r" % (form, code, err))
        check(parse_list(out, form) == window, "list %s gives the window's rows" % form)
        listed_session(2)
    code, out, _, _ = host.run("list", "1")
    check(parse_list(out, "tsv") == window, "tsv is the default")
    listed_session(2)

    print("--- an empty mailbox", flush=True)
    host.settings({1: ("127.0.0.1", port, "empty", password)})
    expect_state(host.run("check", "1", *thresholds), "OK", unknown=0, age=0)
    code, out, _, _ = host.run("list", "1", "--format", "json")
    check(code == 0 and json.loads(out) == [], "an empty mailbox lists as []")
    server_log.sessions_since(2)

    print("--- failures on one line, explained: the server's CRITICAL, ours UNKNOWN", flush=True)
    fingerprint = subprocess.run(
        ["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
         os.path.join(certs, "server.pem")], capture_output=True, text=True,
        check=True).stdout.strip().split("=", 1)[1].upper()
    host.settings({2: ("127.0.0.1", tls_port, "watch", password),
                   3: ("127.0.0.1", port, "watch", password),
                   4: ("127.0.0.1", free_port, "watch", password)},
                  security="MODE_1=2\nMODE_2=1\n")
    failing = [
        ("refused connection", ["4"], "CRITICAL", "接続を拒否されました"),
        ("untrusted certificate over SSL/TLS", ["2"], "CRITICAL",
         "指紋 (SHA-256) ： " + fingerprint),
        ("untrusted certificate over STLS", ["3"], "CRITICAL", "指紋 (SHA-256) ： " + fingerprint),
        ("no such account", ["9"], "UNKNOWN", "mfdmain.ini に アカウント 9 の設定がありません"),
        ("refused, as the service chose", ["4", "--cannot-check", "unknown"], "UNKNOWN",
         "接続を拒否されました"),
        ("refused, as the service chose", ["4", "--cannot-check=warning"], "WARNING",
         "接続を拒否されました"),
    ]
    for title, args, state, words in failing:
        print("--- %s: %s" % (state, title), flush=True)
        expect_failure(host.run("check", *args), state, [words])
        args = [a for a in args if not a.startswith("--cannot-check") and
                a not in ("unknown", "warning")]
        code, out, err, _ = host.run("list", *args)
        check(code == 3 and out == "" and words in err,
              "list: %s on stderr, exit 3: %d %r %r" % (title, code, out, err))

    # Nothing outside kestra.ini changes what the check trusts: the pin the
    # window's trust question stores.
    print("--- pinned, over SSL/TLS and STLS; another pin is refused", flush=True)
    host.settings({2: ("127.0.0.1", tls_port, "watch", password),
                   3: ("127.0.0.1", port, "watch", password)},
                  security="MODE_1=2\nPIN_1=%s\nMODE_2=1\nPIN_2=%s\n" % (fingerprint, fingerprint))
    for account in ("2", "3"):
        expect_state(host.run("check", account), "OK", unknown=6)
        listed_session(6)
    other = ("00" if not fingerprint.startswith("00") else "11") + fingerprint[2:]
    host.settings({2: ("127.0.0.1", tls_port, "watch", password)},
                  security="MODE_1=2\nPIN_1=%s\n" % other)
    expect_failure(host.run("check", "2"), "CRITICAL", [other, fingerprint])

    print("--- -v: the session on stderr, the password masked", flush=True)
    host.settings(accounts)
    known(range(6))
    code, out, err, _ = host.run("check", "1", "-v")
    expect_state((code, out, err, 0), "OK", unknown=0, marked=1)
    check("→ APOP watch ********" in err and "→ QUIT" in err and password not in err,
          "the protocol log with the APOP digest masked: %r" % err[-2000:])
    listed_session(0)

    print("--- a local mailbox through the stand-in server", flush=True)
    local_mailbox(build_dir, work, written_at)

    print("--- files the monitoring user cannot read: UNKNOWN, named, nothing sent", flush=True)
    if WINE_DIR and os.geteuid() == 0:
        # Skipped, with its reason, under Wine as root.
        print("    skipped: Wine runs as root here, whom no file's mode keeps out, and cannot "
              "run as another user with this Wine prefix", flush=True)
    else:
        for mode, title in ((1, "STLS"), (2, "SSL/TLS")):
            fake = FakeServer()
            fake.start()
            host.settings({1: ("127.0.0.1", fake.port, "watch", password)},
                          security="MODE_0=%d\n" % mode)
            kestra = os.path.join(host.root, "kestra.ini")
            os.chmod(kestra, 0)
            m = expect_failure(host.run("check", "1", as_monitor=True), "UNKNOWN",
                               [host.root + "/kestra.ini を読み込めませんでした", "接続しません"])
            os.chmod(kestra, 0o644)
            # No connection at all, so neither USER nor PASS nor APOP on the wire.
            check(not fake.accepted.wait(0.5) and fake.commands == [],
                  "%s account, kestra.ini unreadable: nothing sent: %r" % (title, fake.commands))
        host.settings(accounts)
        for name, words in (("mfdmain.ini", "mfdmain.ini を読み込めませんでした"),
                            (os.path.join("HOST", "HOST01.LOG"), "HOST01.LOG を読み込めませんでした")):
            path = os.path.join(host.root, name)
            os.chmod(path, 0)
            expect_failure(host.run("check", "1", as_monitor=True), "UNKNOWN",
                           [words, "読み取りの権限がないか"])
            os.chmod(path, 0o644)
        expect_state(host.run("check", "1", as_monitor=True), "OK", unknown=0, marked=1)
        listed_session(0)

    print("--- Dovecot falling silent after LIST", flush=True)
    proxy = StallingProxy(port, b"LIST\r\n")
    proxy.start()
    host.settings({1: ("127.0.0.1", proxy.port, "watch", password)}, timeout=60)
    expect_failure(host.run("check", "1", "-t", "2"), "CRITICAL",
                   ["メールサイズの確認に失敗しました。", "時間内に終わりませんでした"], within=2.3,
                   server=proxy)
    check(proxy.closed.wait(10), "the proxied connection is closed")
    sessions = server_log.sessions_since(1)
    check(len(sessions) == 1 and sessions[0][0] != "Logged out" and sessions[0][1:] == (0, 0, 0),
          "Dovecot saw the session end without QUIT, having served nothing: %r" % sessions)

    print("--- the deadline: -t is the whole run, the line printed before it passes", flush=True)
    stall = FakeServer(stall_on="LIST")
    stall.start()
    host.settings({1: ("127.0.0.1", stall.port, "watch", password)}, timeout=60)
    expect_failure(host.run("check", "1", "-t", "2"), "CRITICAL", ["時間内に終わりませんでした"],
                   within=2.3, server=stall)
    check(stall.closed.wait(10), "the connection is closed")
    check("QUIT" not in stall.commands and "LIST" in stall.commands,
          "no QUIT after a stalled reply: %r" % stall.commands)

    slow = FakeServer(delay=0.6)
    slow.start()
    host.settings({1: ("127.0.0.1", slow.port, "watch", password)}, timeout=60)
    result = host.run("check", "1", "-t", "2")
    expect_failure(result, "CRITICAL", ["制限時間 2 秒のうちに終わりませんでした"], within=2.3,
                   server=slow)
    check(result[3] > 1.5, "a server answering each command in time is given the run: %.2f s" %
          result[3])
    check(slow.closed.wait(10) and "QUIT" not in slow.commands,
          "no QUIT from a run cut short: %r" % slow.commands)

    trickle = FakeServer(trickle=400)
    trickle.start()
    host.settings({1: ("127.0.0.1", trickle.port, "watch", password)}, timeout=60)
    result = host.run("check", "1", "-t", "2")
    expect_failure(result, "CRITICAL", ["制限時間 2 秒のうちに終わりませんでした"], within=2.3,
                   server=trickle)
    check(trickle.closed.wait(10) and "QUIT" not in trickle.commands,
          "a listing that trickles is cut at the deadline: %r" % trickle.commands)

    mute = FakeServer(greet=False)
    mute.start()
    host.settings({1: ("127.0.0.1", mute.port, "watch", password)}, timeout=60)
    expect_failure(host.run("check", "1", "-t", "3"), "CRITICAL",
                   ["接続に失敗しました。"], within=3.3, server=mute)
    # Above TIME_OUT: each wait is TIME_OUT at most, the run is -t at most.
    mute = FakeServer(greet=False)
    mute.start()
    host.settings({1: ("127.0.0.1", mute.port, "watch", password)}, timeout=20)
    result = host.run("check", "1", "-t", "21")
    expect_failure(result, "CRITICAL", ["接続に失敗しました。"], within=21.3, server=mute)
    check(result[3] > 19, "the greeting is awaited for TIME_OUT: %.2f s" % result[3])

    print("--- 2,000 messages the log does not know, within the deadline", flush=True)
    # Under Wine through a proxy that passes everything, to note the
    # connection.
    passing = None
    if WINE_DIR:
        passing = StallingProxy(port, b"never sent")
        passing.start()
    host.settings({1: ("127.0.0.1", passing.port if passing else port, "big", password)})
    host.log([])
    # Under Wine, whose sockets pass through its server, and through the
    # proxy, the same listing is given twice the time.
    limit = 10 if WINE_DIR else 5
    result = host.run("check", "1", "-c", "100", "-t", str(limit))
    expect_state(result, "CRITICAL", unknown=2000)
    took = run_length(result, passing)
    check(took < limit + 0.3, "ends within -t %d: %.2f s" % (limit, took))
    check(passing is None or passing.closed.wait(10), "the connection is closed")
    server_log.sessions_since(1)
    # Over a slow line the same listing cannot end in time: the line comes
    # before the deadline all the same, and says how far it got.
    slow_line = StallingProxy(port, b"never sent", throttle=0.008)
    slow_line.start()
    host.settings({1: ("127.0.0.1", slow_line.port, "big", password)})
    expect_failure(host.run("check", "1", "-c", "100", "-t", "3"), "CRITICAL",
                   ["制限時間 3 秒のうちに終わりませんでした (一覧の "], within=3.3,
                   server=slow_line)
    check(slow_line.closed.wait(10), "the slow line's connection is closed")
    sessions = server_log.sessions_since(1)
    check(len(sessions) == 1 and sessions[0][0] != "Logged out",
          "a run cut short sends no QUIT: %r" % sessions)

    # Last of the runs on Dovecot: after a refused login it makes every later
    # login from the same address wait longer.
    print("--- CRITICAL: wrong password", flush=True)
    host.settings({1: ("127.0.0.1", port, "watch", password + "x")})
    m = expect_failure(host.run("check", "1"), "CRITICAL")
    if m:
        text = m.group("text")
        check(text.startswith("account 1: メール数の確認に失敗しました。") and
              ("認証に失敗しました" in text or "ログインが拒否されました" in text) and
              "サーバーの応答 ： -ERR" in text and password not in text,
              "the refused login is explained with Dovecot's reply: %r" % text)

    print("--- the whole server log: nothing but reading", flush=True)
    with open(os.environ["CHECK_SERVER_LOG"], encoding="utf-8", errors="replace") as f:
        for _, top, retr, dele in ServerLog.SESSION.findall(f.read()):
            check(retr == "0" and dele == "0", "a session with RETR or DELE in the log")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) == 4 and sys.argv[1] == "write-many":
        write_many(sys.argv[2], int(sys.argv[3]))
        sys.exit(0)
    if len(sys.argv) == 2 and sys.argv[1] == "run":
        main()
        print("check: %s" % ("all checks passed" if not failures else
                             "%d checks failed" % len(failures)))
        sys.exit(1 if failures else 0)
    print(__doc__, file=sys.stderr)
    sys.exit(2)
