#!/usr/bin/env python3
"""The measuring half of bench/run.sh (which starts Dovecot and, without a
display, Xvfb). Standard library only.

    bench.py prepare MAILROOT [USER ...]
        writes the mailboxes: list1k, list10k, list100k (1,000, 10,000 and
        100,000 messages alike), big50 (one 50 MiB message), big200 (one
        200 MiB message), list50k (50,000 small messages); only the named
        ones when users are given
    bench.py run --build DIR --port N --work DIR [--parts P,...]
        measures and prints one line per figure; --parts picks some of
        loopback, remote, large, fetch, paint, known, logpane, check (all
        by default); only the mailboxes the parts use need to be there.
        MFD_BENCH_SLOW=1 adds the sequential listing of 10,000 messages
        through the delaying proxy (about 200 s of round trips alone).
"""

import argparse
import os
import poplib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = "bench-pw"
# The one-message mailboxes, by user: the message's size in MiB.
BIG = {"big50": 50, "big200": 200}
# The mailboxes of unknown messages, by user: how many, all alike.
LISTS = {"list1k": 1000, "list10k": 10000, "list100k": 100000}
USERS = list(LISTS) + list(BIG) + ["list50k"]
# The delaying proxy holds each segment this long in each direction: a round
# trip of 20 ms.
PROXY_DELAY_MS = 10
# With PIPELINING the program's first header comes after the connection,
# the greeting, CAPA, the login sent in one go with STAT, LIST, UIDL and
# CAPA, and the first TOP.
ROUND_TRIPS_BEFORE_FIRST_HEADER = 4
PARTS = ("loopback", "remote", "large", "fetch", "paint", "known", "tls", "logpane", "check",
         "check-unknown", "speed-list", "speed-fetch", "speed-remote", "speed-large")
# "speed" names all four of its parts.
SPEED_PARTS = tuple(p for p in PARTS if p.startswith("speed-"))
# The mailboxes each part reads.
PART_USERS = {"loopback": ["list10k"], "remote": ["list1k", "list10k"], "large": list(LISTS),
              "fetch": list(BIG), "paint": ["list10k"], "known": ["list50k"],
              "tls": ["big50", "list10k"], "logpane": ["list10k"], "check": ["list10k"],
              "check-unknown": ["list10k"],
              "speed-list": ["list10k"], "speed-fetch": list(BIG),
              "speed-remote": ["list1k", "list10k"], "speed-large": ["list100k"]}


def scramble(text):
    return "".join("%02X" % b for b in text.encode("cp932"))[::-1]


def jis_word(text):
    import base64
    return "=?ISO-2022-JP?B?%s?=" % base64.b64encode(text.encode("iso2022_jp")).decode()


SUBJECTS = ["定例会議の議事録", "見積書送付のお願い", "出張報告", "サーバー保守のご案内",
            "請求書の送付", "新製品発表会のご案内", "勤怠締めのお知らせ", "研修資料の送付"]
NAMES = ["山田 花子", "佐藤 一郎", "鈴木 次郎", "高橋 美咲", "田中 健太", "伊藤 さくら"]


def small_message(n, body_lines):
    subject = SUBJECTS[n % len(SUBJECTS)] + " 第%d号" % n
    name = NAMES[n % len(NAMES)]
    head = ("From: %s <user%d@example.jp>\r\n"
            "To: bench@example.jp\r\n"
            "Subject: %s\r\n"
            "Date: Mon, %02d Feb 2016 %02d:%02d:%02d +0900\r\n"
            "Message-ID: <bench-%d@example.jp>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
            "\r\n" % (jis_word(name), n, jis_word(subject), 1 + n % 28, n % 24, n % 60,
                      (n * 7) % 60, n))
    body = "".join("本文の%d行目です。\n" % i for i in range(body_lines))
    return head.encode("ascii") + body.replace("\n", "\r\n").encode("iso2022_jp")


def big_message(size):
    head = (b"From: bulk@example.net\r\nTo: bench@example.jp\r\n"
            b"Subject: %d MiB\r\n" % (size >> 20) +
            b"Date: Tue, 01 Mar 2016 10:00:00 +0900\r\nMIME-Version: 1.0\r\n"
            b"Content-Type: application/octet-stream\r\n"
            b"Content-Transfer-Encoding: base64\r\n\r\n")
    line = b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\n"
    count = (size - len(head)) // len(line)
    return head + line * count


def write_maildir(root, user, messages):
    new = os.path.join(root, user, "new")
    os.makedirs(new, exist_ok=True)
    for n, data in enumerate(messages, 1):
        with open(os.path.join(new, "%010d.bench%d" % (1500000000 + n, n)), "wb") as f:
            f.write(data)


def prepare(root, users=None):
    wanted = set(users or USERS)
    for user, count in LISTS.items():
        if user in wanted:
            write_maildir(root, user, (small_message(n, 20) for n in range(1, count + 1)))
    for user, mib in BIG.items():
        if user in wanted:
            write_maildir(root, user, [big_message(mib * 1024 * 1024)])
    if "list50k" in wanted:
        write_maildir(root, "list50k", (small_message(n, 2) for n in range(1, 50001)))


# --- measuring ------------------------------------------------------------


def run_child(argv, env=None):
    """Runs a process; returns (wall seconds, peak RSS in MiB, stdout).

    The peak is ru_maxrss of this child alone, from wait4 (its own high-water
    mark of resident memory, VmHWM at exit), so every program and peer is
    measured the same way and in the same run as its time."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        p = subprocess.Popen(argv, stdout=out, stderr=err, env=env, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        text, errors = out.read(), err.read()
    if p.returncode != 0:
        sys.stderr.write(errors.decode("utf-8", "replace"))
        raise SystemExit("%s failed with code %d" % (argv[0], p.returncode))
    return wall, usage.ru_maxrss / 1024.0, text.decode("utf-8", "replace")


def fields(text):
    out = {}
    for tok in text.split():
        if "=" in tok:
            k, v = tok.split("=", 1)
            out[k] = v
    return out


POPLIB_LIST = r"""
import poplib, sys, time
port, user, pw = int(sys.argv[1]), sys.argv[2], sys.argv[3]
t = time.perf_counter()
p = poplib.POP3("127.0.0.1", port)
p.user(user); p.pass_(pw)
resp, sizes, _ = p.list()
resp, ids, _ = p.uidl()
for line in sizes:
    p.top(int(line.split()[0]), 0)
p.quit()
print("seconds=%.3f" % (time.perf_counter() - t))
"""

POPLIB_FETCH = r"""
import poplib, sys, time
port, user, pw, out = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
t = time.perf_counter()
p = poplib.POP3("127.0.0.1", port)
p.user(user); p.pass_(pw)
resp, lines, octets = p.retr(1)
with open(out, "wb") as f:
    f.write(b"\r\n".join(lines) + b"\r\n")
p.quit()
print("seconds=%.3f bytes=%d" % (time.perf_counter() - t, octets))
"""


def curl_list_config(path, port, user, count):
    base = 'url = "pop3://127.0.0.1:%d/"\nuser = "%s:%s"\noutput = "/dev/null"\nsilent\n' % (
        port, user, PASSWORD)
    with open(path, "w") as f:
        f.write(base + "next\n" + base + 'request = "UIDL"\n')
        for n in range(1, count + 1):
            f.write("next\n" + base + 'request = "TOP %d 0"\n' % n)


def write_program_folder(folder, port, user, log_entries=None, simple=False, tls=False,
                         log_pane=False, no_pauses=False):
    os.makedirs(os.path.join(folder, "HOST"), exist_ok=True)
    ini = ("[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=%s\r\nPOP3Password=%s\r\n"
           "PORT_NO=%d\r\n[DEBUG]\r\nTIME_OUT=60\r\n" % (user, scramble(PASSWORD), port))
    with open(os.path.join(folder, "mfdmain.ini"), "wb") as f:
        f.write(ini.encode("cp932"))
    with open(os.path.join(folder, "kestra.ini"), "wb") as f:
        f.write(("[OPTION]\r\nF2=%d\r\nH0=1\r\n" % (1 if simple else 0)).encode("ascii"))
        if tls:
            f.write(b"[SECURITY]\r\nMODE_0=2\r\n")
        if log_pane:
            f.write(b"[DIAGNOSTICS]\r\nLOG_PANE=1\r\n")
        if no_pauses:
            f.write(b"[SPEED]\r\nNO_PAUSES=1\r\n")
    if log_entries is not None:
        with open(os.path.join(folder, "HOST", "HOST01.LOG"), "wb") as f:
            for uid in log_entries:
                f.write((" 0000001 RV 2016/02/01 00:00:00  %s,\t%s\r\n%s\r\n" % (
                    "山田 花子 <user@example.jp>", "既知のメール", uid)).encode("cp932"))


def warm_up(port, user):
    """Dovecot indexes a fresh maildir on the first login; not ours to time."""
    p = poplib.POP3("127.0.0.1", port)
    p.user(user)
    p.pass_(PASSWORD)
    count, _ = p.stat()
    resp, ids, _ = p.uidl()
    p.quit()
    return count, [line.split()[1].decode() for line in ids]


def line(name, value, unit, base=None, extra=""):
    ratio = "" if base is None else "  ratio %.3f" % (value / base)
    print("%-58s %10.3f %-4s%s%s" % (name, value, unit, ratio, extra), flush=True)


def fetch_figures(user, build, port, work, curl, p1, p5):
    """RETR of the one message in `user`'s mailbox: the program through
    RunFetch, curl and poplib; time, pause floor, ratio and peak memory."""
    bench = os.path.join(build, "bench", "mfd_bench")
    preload = os.path.join(build, "bench", "libpausecount.so")
    folder = os.path.join(work, "prog-fetch-" + user)
    os.makedirs(folder, exist_ok=True)
    counts_file = os.path.join(work, "pauses-fetch-" + user)
    env = dict(os.environ, LD_PRELOAD=preload, MFD_PAUSE_COUNT_FILE=counts_file)
    _, prog_rss, out = run_child([bench, "fetch", str(port), user, PASSWORD, folder], env=env)
    prog = fields(out)
    if prog.get("whole") != "1":
        raise SystemExit("the program did not receive %s's message whole: %s" % (user, out))
    temp = os.path.join(folder, "SAVE", "_mfdkest.tmp")
    size = int(prog["bytes"])
    if os.path.getsize(temp) != size:
        raise SystemExit("the temp file holds %d bytes, the fetch reported %d"
                         % (os.path.getsize(temp), size))
    os.remove(temp)
    counts = fields(open(counts_file).read())
    headers, moves = int(counts["pause1"]), int(counts["pause5"])
    floor = headers * p1 / 1000.0 + moves * p5 / 1000.0
    peers, peer_rss = {}, {}
    # The peers' copies go once they are timed: 200 MiB files add up.
    copy = os.path.join(work, "peer.eml")
    argv = [sys.executable, "-c", POPLIB_FETCH, str(port), user, PASSWORD, copy]
    _, peer_rss["python3 poplib"], out = run_child(argv)
    peers["python3 poplib"] = float(fields(out)["seconds"])
    os.remove(copy)
    if curl:
        argv = [curl, "-s", "-u", user + ":" + PASSWORD, "-o", copy,
                "pop3://127.0.0.1:%d/1" % port]
        peers["curl"], peer_rss["curl"], _ = run_child(argv)
        os.remove(copy)
    fastest = min(peers, key=peers.get)
    base = floor + peers[fastest]
    # The message's size is the one the server lists; the text received
    # (terminator line included) is a few bytes more.
    mib = int(prog["listed"]) / 1048576.0
    target = 2 * mib + 30
    print("\nreceiving one %.1f MiB message (RETR; %d bytes listed, staging buffer %.1f MiB):"
          % (mib, int(prog["listed"]), int(prog["capacity"]) / 1048576.0))
    line("  pauses: %d x 5 ms + %d x 1 ms pause" % (moves, headers), floor, "s")
    for name, secs in sorted(peers.items()):
        line("  %s" % name, secs, "s", extra="  peak %.0f MiB" % peer_rss[name])
    line("  pauses + fastest peer (%s)" % fastest, base, "s")
    line("  mfdkestra RunFetch", float(prog["seconds"]), "s", base,
         "  peak %.0f MiB" % prog_rss)
    print("  peak memory target: %.0f MiB <= 2 x %.1f MiB + 30 MiB = %.0f MiB: %s"
          "  (resident before the staging buffer: %.0f MiB)"
          % (prog_rss, mib, target, "met" if prog_rss <= target else "NOT MET",
             float(prog["rss_before_mib"])), flush=True)


def program_listing(build, work, name, port, user, p1, expected_rows, log_entries=None,
                    tls=False, log_pane=False, no_pauses=False):
    """The main window's connect handler over `user`'s mailbox through
    `port`, with its 1 ms pauses counted: the fields mfd_bench prints, plus
    "pauses" (how many) and "floor" (their seconds on this machine)."""
    bench = os.path.join(build, "bench", "mfd_bench")
    preload = os.path.join(build, "bench", "libpausecount.so")
    folder = os.path.join(work, "prog-" + name)
    write_program_folder(folder, port, user, log_entries=log_entries, tls=tls,
                         log_pane=log_pane, no_pauses=no_pauses)
    counts_file = os.path.join(work, "pauses-" + name)
    gap_file = os.path.join(work, "gaps-" + name)
    env = dict(os.environ, LD_PRELOAD=preload, MFD_PAUSE_COUNT_FILE=counts_file,
               MFD_BENCH_GAP_LOG=gap_file)
    _, _, out = run_child([bench, "list", folder], env=env)
    prog = fields(out)
    if int(prog["rows"]) != expected_rows:
        raise SystemExit("%s: the program listed %s rows of %d" % (name, prog["rows"], expected_rows))
    counts = fields(open(counts_file).read())
    prog["pauses"] = int(counts["pause1"])
    prog["floor"] = prog["pauses"] * p1 / 1000.0
    # What one of its pauses really took, in ms.
    prog["slept"] = int(counts["slept1_ns"]) / 1e6 / prog["pauses"] if prog["pauses"] else 0.0
    prog["seconds"] = float(prog["seconds"])
    with open(gap_file, encoding="utf-8", errors="replace") as f:
        prog["long_gaps"] = [ln.rstrip("\n").split(" ", 2) for ln in f if ln.strip()]
    return prog


def print_long_gaps(prog, indent="    "):
    """The gaps over 50 ms of one listing: length, when it ended, and what
    the status bar said then."""
    for ms, at, status in prog["long_gaps"][:12]:
        print("%s%7s ms ending at %8s s   status: %s" % (indent, ms, at, status))
    if len(prog["long_gaps"]) > 12:
        print("%s... %d more" % (indent, len(prog["long_gaps"]) - 12))


def client_listing(build, port, user, pipelined=False, runs=1):
    """The bench's own POP3 client doing the listing's commands; the median
    of `runs` runs, in seconds."""
    client = os.path.join(build, "bench", "bench_pop3_client")
    argv = [client, "list", "127.0.0.1", str(port), user, PASSWORD]
    if pipelined:
        argv.append("pipelined")
    return statistics.median(float(fields(run_child(argv)[2])["seconds"]) for _ in range(runs))


def rtt_ms(build, port):
    """A NOOP's round trip through `port`, in ms (mean of 50)."""
    client = os.path.join(build, "bench", "bench_pop3_client")
    out = run_child([client, "rtt", "127.0.0.1", str(port), "list1k", PASSWORD, "50"])[2]
    return float(fields(out)["rtt_ms"])


class DelayProxy:
    """bench/delay_proxy.py in a process of its own, for a `with` block:
    .plain passes everything, .sequential hides PIPELINING."""

    def __init__(self, port):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "delay_proxy.py")
        self.process = subprocess.Popen(
            [sys.executable, script, "--target", str(port), "--delay-ms", str(PROXY_DELAY_MS)],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        ports = fields(self.process.stdout.readline().decode())
        if "plain" not in ports:
            self.close()
            raise SystemExit("the delaying proxy did not start")
        self.plain, self.sequential = int(ports["plain"]), int(ports["sequential"])

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def loopback_figures(build, port, work, curl, p1, count, programs):
    print("\nlisting %d messages on loopback (LIST, UIDL, CAPA, TOP n 0 per unknown message):"
          % count)
    prog = program_listing(build, work, "list10k", port, "list10k", p1, count)
    programs[count] = prog
    client = client_listing(build, port, "list10k", runs=3)
    peers = {}
    _, _, out = run_child([sys.executable, "-c", POPLIB_LIST, str(port), "list10k", PASSWORD])
    peers["python3 poplib"] = float(fields(out)["seconds"])
    if curl:
        cfg = os.path.join(work, "curl-list.cfg")
        curl_list_config(cfg, port, "list10k", count)
        peers["curl"] = run_child([curl, "-K", cfg])[0]
    base = prog["floor"] + client
    line("  pauses: %d x 1 ms pause" % prog["pauses"], prog["floor"], "s")
    line("  bench client, sequential (median of 3)", client, "s")
    for name, secs in sorted(peers.items()):
        line("  %s (for reference)" % name, secs, "s")
    line("  pauses + bench client", base, "s")
    line("  mfdkestra connect-and-list (%d rows)" % int(prog["rows"]), prog["seconds"], "s", base)
    print("  outside its pauses, per message: program %.3f ms, bench client %.3f ms"
          % ((prog["seconds"] - prog["floor"]) * 1000 / count, client * 1000 / count), flush=True)


def remote_figures(build, port, work, p1):
    slow = os.environ.get("MFD_BENCH_SLOW") == "1"
    with DelayProxy(port) as proxy:
        rtt = {"plain": rtt_ms(build, proxy.plain),
               "sequential": rtt_ms(build, proxy.sequential)}
        print("\nthrough the delaying proxy (%g ms each way; a NOOP's round trip measured at "
              "%.1f ms, %.1f ms on the port without PIPELINING):"
              % (PROXY_DELAY_MS, rtt["plain"], rtt["sequential"]))
        for user in ("list1k", "list10k"):
            count = LISTS[user]
            print("  listing %d messages:" % count)
            piped = program_listing(build, work, "remote-piped-" + user, proxy.plain, user, p1,
                                    count)
            piped_client = client_listing(build, proxy.plain, user, True)
            line("    pauses: %d x 1 ms pause (the floor)" % piped["pauses"], piped["floor"], "s")
            line("    bench client, pipelined", piped_client, "s")
            line("    mfdkestra pipelined", piped["seconds"], "s", piped["floor"],
                 "  (aim <= 1.2 x the floor)")
            # The floor leaves out the round trips no listing avoids: the
            # greeting, the login, STAT, LIST, UIDL, CAPA, the first TOP.
            line("    pauses + pipelined bench client", piped["floor"] + piped_client, "s")
            line("    mfdkestra pipelined against that", piped["seconds"], "s",
                 piped["floor"] + piped_client)
            if count > 1000 and not slow:
                print("    sequential: not measured (%d round trips of %.0f ms, about %.0f s; "
                      "MFD_BENCH_SLOW=1 measures it)"
                      % (count, rtt["sequential"], count * rtt["sequential"] / 1000), flush=True)
                continue
            seq = program_listing(build, work, "remote-seq-" + user, proxy.sequential, user, p1,
                                  count)
            seq_client = client_listing(build, proxy.sequential, user)
            line("    bench client, sequential", seq_client, "s")
            line("    mfdkestra sequential (no PIPELINING offered)", seq["seconds"], "s",
                 seq["floor"], "  (x the floor)")
            line("    pauses + sequential bench client", seq["floor"] + seq_client, "s")
            line("    mfdkestra sequential against that", seq["seconds"], "s",
                 seq["floor"] + seq_client)


def large_figures(build, port, work, p1, programs):
    print("\nlisting unknown messages on loopback, by the mailbox's size "
          "(time per message flat; every event handled within 50 ms):")
    print("  %9s %10s %10s %13s %13s %13s %11s %9s %8s" % (
        "messages", "program s", "pauses s", "per message", "beyond pause", "client/msg",
        "worst gap", "at", ">50 ms"))
    listed = {}
    for user, count in LISTS.items():
        prog = programs.get(count) or program_listing(build, work, user, port, user, p1, count)
        client = client_listing(build, port, user)
        print("  %9d %10.3f %10.3f %10.4f ms %10.4f ms %10.4f ms %8.1f ms %7.2f s %8d" % (
            count, prog["seconds"], prog["floor"], prog["seconds"] * 1000 / count,
            (prog["seconds"] - prog["floor"]) * 1000 / count, client * 1000 / count,
            float(prog["maxgap_ms"]), float(prog["maxgap_at_s"]), int(prog["gaps_over_50ms"])),
            flush=True)
        listed[count] = prog
    for count, prog in listed.items():
        if prog["long_gaps"]:
            print("  the gaps over 50 ms of the %d-message listing:" % count)
            print_long_gaps(prog)


def tls_figures(build, port, tls_port, work, p1, runs=5):
    """The same work over plain POP3 and over TLS (its own port), in turns,
    so that both see the same machine: receiving the 50 MiB message through
    RunFetch, and the window's listing of 10,000 messages. Medians."""
    bench = os.path.join(build, "bench", "mfd_bench")
    folder = os.path.join(work, "prog-fetch-tls")
    os.makedirs(folder, exist_ok=True)
    temp = os.path.join(folder, "SAVE", "_mfdkest.tmp")
    fetch = {"plain": [], "tls": []}
    listing = {"plain": [], "tls": []}
    for _ in range(runs):
        for way, p, extra in (("plain", port, []), ("tls", tls_port, ["tls"])):
            _, _, out = run_child([bench, "fetch", str(p), "big50", PASSWORD, folder] + extra)
            got = fields(out)
            if got.get("whole") != "1":
                raise SystemExit("big50 over %s did not arrive whole: %s" % (way, out))
            fetch[way].append(float(got["seconds"]))
            os.remove(temp)
            prog = program_listing(build, work, "list10k-" + way, p, "list10k", p1,
                                   LISTS["list10k"], tls=(way == "tls"))
            listing[way].append(prog["seconds"])
    def median(values):
        return sorted(values)[len(values) // 2]
    print("\nover TLS (TLS 1.3, its own port) and plain POP3, in turns, median of %d:" % runs)
    for title, figures, target in (("receiving the 50 MiB message (RETR)", fetch, 1.10),
                                   ("listing 10,000 messages in the window", listing, 1.05)):
        plain, tls = median(figures["plain"]), median(figures["tls"])
        print("  %s:" % title)
        line("    plain", plain, "s")
        line("    TLS", tls, "s", plain,
             "  target <= %.2f: %s" % (target, "met" if tls <= target * plain else "NOT MET"))


def logpane_figures(build, port, work, p1, count, runs=5):
    """The same listing with the protocol log pane closed and open (the log
    records either way; open, the pane takes the new lines every 250 ms),
    alternating, `runs` of each; the medians compared."""
    print("\nlisting %d messages on loopback, protocol log pane closed and open (median of %d,"
          " alternating):" % (count, runs))
    times = {False: [], True: []}
    lines = 0
    for i in range(runs):
        for pane in (False, True):
            prog = program_listing(build, work, "pane%d-%d" % (pane, i), port, "list10k", p1,
                                   count, log_pane=pane)
            if int(prog["log_pane"]) != int(pane):
                raise SystemExit("the pane was %s, not %s" % (prog["log_pane"], pane))
            if pane:
                lines = int(prog["log_lines"])
            times[pane].append(prog["seconds"])
    closed, shown = statistics.median(times[False]), statistics.median(times[True])
    line("  pane closed", closed, "s", extra="  (runs: %s)"
         % ", ".join("%.3f" % t for t in times[False]))
    line("  pane open (%d lines shown at the end)" % lines, shown, "s", closed,
         extra="  (aim <= 1.02; runs: %s)" % ", ".join("%.3f" % t for t in times[True]))


def check_figures(build, port, work, p1, runs=5):
    """mfd-check beside the window's listing over the same 10,000 messages,
    all known to the host product's log, so neither asks for a header: LIST
    and UIDL. In turns, so that a change of the machine's load falls on all;
    the medians."""
    count, ids = warm_up(port, "list10k")
    folder = os.path.join(work, "prog-check")
    write_program_folder(folder, port, "list10k", log_entries=ids)
    # It reads the folder it lies in.
    program = os.path.join(folder, "mfd-check")
    shutil.copy2(os.path.join(build, "mfd-check"), program)
    times = {"window": [], "check": [], "list": []}
    peaks = {"check": [], "list": []}
    for i in range(runs):
        prog = program_listing(build, work, "check-window-%d" % i, port, "list10k", p1, count,
                               log_entries=ids)
        times["window"].append(prog["seconds"])
        wall, peak, out = run_child([program, "check", "1"])
        if not out.startswith("MFD OK - account 1: %d messages, 0 unknown " % count):
            raise SystemExit("mfd-check: %s" % out)
        times["check"].append(wall)
        peaks["check"].append(peak)
        wall, peak, out = run_child([program, "list", "1"])
        if out.count("\n") != count + 1:
            raise SystemExit("mfd-check list printed %d lines" % out.count("\n"))
        times["list"].append(wall)
        peaks["list"].append(peak)
    print("\n%d messages all known to the host product's log (LIST, UIDL, no TOP), "
          "median of %d:" % (count, runs))
    window = statistics.median(times["window"])
    line("  the window's listing (connect handler, in the window)", window, "s")
    line("  mfd-check check (the whole process)", statistics.median(times["check"]), "s", window,
         extra="  peak %.1f MiB" % statistics.median(peaks["check"]))
    line("  mfd-check list, TSV (the whole process)", statistics.median(times["list"]), "s",
         window, extra="  peak %.1f MiB" % statistics.median(peaks["list"]))


def check_unknown_figures(build, port, work, runs=5):
    """mfd-check over the 10,000 messages with none of them in the host
    product's log, so that it asks for every header (TOP n 0, pipelined:
    Dovecot offers PIPELINING), beside the bench's own pipelined client
    doing the same commands on the same Dovecot. The check is the whole
    process (start, settings, the session, the status line); in turns; the
    medians. Aim: at most 1.5 times the client."""
    count, _ = warm_up(port, "list10k")
    folder = os.path.join(work, "prog-check-unknown")
    write_program_folder(folder, port, "list10k", log_entries=[])
    program = os.path.join(folder, "mfd-check")
    shutil.copy2(os.path.join(build, "mfd-check"), program)
    checks, clients = [], []
    for _ in range(runs):
        wall, _, out = run_child([program, "check", "1", "-c", "100000"])
        if not out.startswith("MFD OK - account 1: %d messages, %d unknown " % (count, count)):
            raise SystemExit("mfd-check: %s" % out)
        checks.append(wall)
        clients.append(client_listing(build, port, "list10k", pipelined=True))
    print("\n%d messages the host product's log does not know (a header each), median of %d,"
          " in turns:" % (count, runs))
    client = statistics.median(clients)
    line("  bench client, pipelined", client, "s", extra="  (runs: %s)"
         % ", ".join("%.3f" % t for t in clients))
    line("  mfd-check check (the whole process)", statistics.median(checks), "s", client,
         extra="  (aim <= 1.5; runs: %s)" % ", ".join("%.3f" % t for t in checks))


def spread(values):
    """"median (min-max)" of a list of seconds."""
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))


def speed_line(name, values, base=None, aim=None):
    median = statistics.median(values)
    text = "  %-52s %s s" % (name, spread(values))
    if base is not None:
        ratio = median / statistics.median(base)
        text += "   ratio %.3f" % ratio
        if aim is not None:
            text += " (aim <= %.2f: %s)" % (aim, "met" if ratio <= aim else "NOT MET")
    print(text, flush=True)


def program_fetch(build, work, user, port, no_pauses, p1, p5):
    """One RunFetch of `user`'s message: (seconds, peak MiB, pause floor s,
    listed bytes)."""
    bench = os.path.join(build, "bench", "mfd_bench")
    preload = os.path.join(build, "bench", "libpausecount.so")
    folder = os.path.join(work, "prog-speed-" + user)
    os.makedirs(folder, exist_ok=True)
    counts_file = os.path.join(work, "pauses-speed-" + user)
    env = dict(os.environ, LD_PRELOAD=preload, MFD_PAUSE_COUNT_FILE=counts_file)
    if no_pauses:
        env["MFD_BENCH_NO_PAUSES"] = "1"
    _, rss, out = run_child([bench, "fetch", str(port), user, PASSWORD, folder], env=env)
    got = fields(out)
    temp = os.path.join(folder, "SAVE", "_mfdkest.tmp")
    if got.get("whole") != "1" or os.path.getsize(temp) != int(got["bytes"]):
        raise SystemExit("%s did not arrive whole: %s" % (user, out))
    os.remove(temp)
    counts = fields(open(counts_file).read())
    floor = int(counts["pause1"]) * p1 / 1000.0 + int(counts["pause5"]) * p5 / 1000.0
    return float(got["seconds"]), rss, floor, int(got["listed"])


def speed_header(runs, shown):
    """The heading of the with-and-without-the-pauses figures, once a run."""
    if not shown:
        print("\nwith and without the pauses, each beside its yardstick "
              "(median (min-max) of %d runs in turns):" % runs)
        shown.append(True)


def speed_list_figures(build, port, work, p1, runs):
    """Listing 10,000 on loopback: pauses left out against the pipelined
    bench client; pauses kept against (pauses + the sequential client)."""
    count = LISTS["list10k"]
    t = {k: [] for k in ("off", "on", "floor", "piped", "seq", "slept")}
    gaps = []
    for i in range(runs):
        off = program_listing(build, work, "speed-off-%d" % i, port, "list10k", p1, count,
                              no_pauses=True)
        t["off"].append(off["seconds"])
        gaps.append(float(off["maxgap_ms"]))
        t["piped"].append(client_listing(build, port, "list10k", pipelined=True))
        on = program_listing(build, work, "speed-on-%d" % i, port, "list10k", p1, count)
        t["on"].append(on["seconds"])
        t["floor"].append(on["floor"])
        t["slept"].append(on["slept"])
        t["seq"].append(client_listing(build, port, "list10k"))
    print(" listing %d messages on loopback:" % count)
    speed_line("bench client, pipelined", t["piped"])
    speed_line("mfdkestra, pauses left out", t["off"], t["piped"], 1.5)
    print("    longest event gap of those listings: %.1f ms" % max(gaps))
    both = [f + s for f, s in zip(t["floor"], t["seq"])]
    speed_line("pauses (%d x 1 ms) + bench client, sequential" % count, both)
    speed_line("mfdkestra, pauses kept", t["on"], both, 1.02)
    print("    its 1 ms pauses as they ran: %.4f ms each (median of the runs' means)"
          % statistics.median(t["slept"]))


def speed_fetch_figures(build, port, work, curl, p1, p5, runs):
    """The 50 and 200 MiB fetches against curl, with and without the pauses,
    and their peak memory."""
    for user in ("big50", "big200"):
        t = {k: [] for k in ("off", "on", "curl", "floor")}
        rss = {k: [] for k in ("off", "on", "curl")}
        listed = 0
        copy = os.path.join(work, "peer.eml")
        for _ in range(runs):
            secs, peak, _, listed = program_fetch(build, work, user, port, True, p1, p5)
            t["off"].append(secs)
            rss["off"].append(peak)
            if curl:
                argv = [curl, "-s", "-u", user + ":" + PASSWORD, "-o", copy,
                        "pop3://127.0.0.1:%d/1" % port]
                secs, peak, _ = run_child(argv)
                os.remove(copy)
                t["curl"].append(secs)
                rss["curl"].append(peak)
            secs, peak, floor, _ = program_fetch(build, work, user, port, False, p1, p5)
            t["on"].append(secs)
            rss["on"].append(peak)
            t["floor"].append(floor)
        mib = listed / 1048576.0
        print(" receiving one %.0f MiB message (RETR, RunFetch):" % mib)
        if curl:
            speed_line("curl", t["curl"])
            speed_line("mfdkestra, pauses left out", t["off"], t["curl"], 1.3)
            both = [f + c for f, c in zip(t["floor"], t["curl"])]
            speed_line("pauses + curl", both)
            speed_line("mfdkestra, pauses kept", t["on"], both)
        peak = max(rss["off"] + rss["on"])
        target = 1.1 * mib + 30
        print("    peak memory: mfdkestra %.0f MiB (largest of all runs), curl %.0f MiB; "
              "target <= 1.1 x %.0f MiB + 30 MiB = %.0f MiB: %s"
              % (peak, max(rss["curl"]) if rss["curl"] else 0, mib, target,
                 "met" if peak <= target else "NOT MET"), flush=True)


def speed_remote_figures(build, port, work, p1, runs):
    """Through the delaying proxy: pauses left out against the pipelined
    bench client (1,000 and 10,000); pauses kept, 1,000, against (pauses +
    the round trips before the first header)."""
    with DelayProxy(port) as proxy:
        rtt = rtt_ms(build, proxy.plain)
        print(" through the delaying proxy (%.1f ms round trips):" % rtt)
        for user in ("list1k", "list10k"):
            n = LISTS[user]
            off, piped, gaps = [], [], []
            for i in range(runs):
                prog = program_listing(build, work, "speed-remote-%s-%d" % (user, i),
                                       proxy.plain, user, p1, n, no_pauses=True)
                off.append(prog["seconds"])
                gaps.append(float(prog["maxgap_ms"]))
                piped.append(client_listing(build, proxy.plain, user, pipelined=True))
            print("  listing %d messages:" % n)
            speed_line("bench client, pipelined", piped)
            speed_line("mfdkestra, pauses left out", off, piped, 1.5 if n <= 1000 else 1.2)
            print("    longest event gap of those listings: %.1f ms" % max(gaps), flush=True)
        n = LISTS["list1k"]
        on, floor, gaps = [], [], []
        for i in range(runs):
            prog = program_listing(build, work, "speed-remote-on-%d" % i, proxy.plain, "list1k",
                                   p1, n)
            on.append(prog["seconds"])
            floor.append(prog["floor"] + ROUND_TRIPS_BEFORE_FIRST_HEADER * rtt / 1000.0)
            gaps.append(float(prog["maxgap_ms"]))
        print("  listing %d messages, pauses kept:" % n)
        speed_line("pauses + %d round trips" % ROUND_TRIPS_BEFORE_FIRST_HEADER, floor)
        speed_line("mfdkestra, pauses kept", on, floor, 1.10)
        print("    longest event gap of those listings: %.1f ms" % max(gaps), flush=True)


def speed_large_figures(build, port, work, p1):
    prog = program_listing(build, work, "speed-100k", port, "list100k", p1, LISTS["list100k"],
                           no_pauses=True)
    print(" listing 100,000 messages on loopback, pauses left out: %.3f s, longest event gap "
          "%.1f ms (ended at %.2f s), %d gaps over 50 ms"
          % (prog["seconds"], float(prog["maxgap_ms"]), float(prog["maxgap_at_s"]),
             int(prog["gaps_over_50ms"])), flush=True)
    print_long_gaps(prog, "    ")


def run(args):
    build, port, work = args.build, args.port, args.work
    parts = set(args.parts.split(",")) if args.parts else set(PARTS)
    if "speed" in parts:
        parts = (parts - {"speed"}) | set(SPEED_PARTS)
    unknown = parts - set(PARTS)
    if unknown:
        raise SystemExit("unknown parts: %s" % ", ".join(sorted(unknown)))
    bench = os.path.join(build, "bench", "mfd_bench")
    bare = os.path.join(build, "bench", "bench_bare_window")
    curl = shutil.which("curl")

    needed = {user for part in parts for user in PART_USERS[part]}
    counts = {user: warm_up(port, user)[0] for user in LISTS if user in needed}
    for user in BIG:
        if user in needed:
            warm_up(port, user)
    n50k, ids50k = warm_up(port, "list50k") if "list50k" in needed else (0, [])
    print("Dovecot on 127.0.0.1:%d: %s, %s, list50k %d messages"
          % (port, ", ".join("%s %d messages" % kv for kv in counts.items()),
             ", ".join("%s one %d MiB message" % kv for kv in BIG.items() if kv[0] in needed),
             n50k))
    for user, count in LISTS.items():
        if user in counts and counts[user] != count:
            raise SystemExit("%s holds %d messages, not %d" % (user, counts[user], count))

    p1 = p5 = 0.0
    # mfd-check's figures alone need neither the window's bench program
    # nor its pauses.
    if not parts <= {"check-unknown"}:
        _, _, out = run_child([bench, "pause"])
        pauses = fields(out)
        p1, p5 = float(pauses["pause1_ms"]), float(pauses["pause5_ms"])
        print("one pause on this machine: 1 ms sleeps %.4f ms, 5 ms sleeps %.4f ms" % (p1, p5))

    # The program's listings on loopback, by count, for the figures that
    # share them.
    programs = {}
    if "loopback" in parts:
        loopback_figures(build, port, work, curl, p1, LISTS["list10k"], programs)
    if "remote" in parts:
        remote_figures(build, port, work, p1)
    if "large" in parts:
        large_figures(build, port, work, p1, programs)
    if "tls" in parts:
        if not args.tls_port:
            raise SystemExit("the tls part needs --tls-port")
        tls_figures(build, port, args.tls_port, work, p1)

    if "logpane" in parts:
        logpane_figures(build, port, work, p1, LISTS["list10k"])

    if "check" in parts:
        check_figures(build, port, work, p1)
    if "check" in parts or "check-unknown" in parts:
        check_unknown_figures(build, port, work)

    shown = []
    runs = int(os.environ.get("MFD_BENCH_RUNS", "5"))
    if "speed-list" in parts:
        speed_header(runs, shown)
        speed_list_figures(build, port, work, p1, runs)
    if "speed-fetch" in parts:
        speed_header(runs, shown)
        speed_fetch_figures(build, port, work, curl, p1, p5, runs)
    if "speed-remote" in parts:
        speed_header(runs, shown)
        speed_remote_figures(build, port, work, p1, runs)
    if "speed-large" in parts:
        speed_header(runs, shown)
        speed_large_figures(build, port, work, p1)

    # --- receiving one big message, for each size ---------------------------
    if "fetch" in parts:
        for user in BIG:
            fetch_figures(user, build, port, work, curl, p1, p5)

    # --- start to first paint ---------------------------------------------
    if "paint" in parts:
        folder = os.path.join(work, "prog-paint")
        write_program_folder(folder, port, "list10k")
        print("\nstart to first paint (median of 21, interleaved, %s):"
              % os.environ.get("QT_QPA_PLATFORM", "xcb"))
        results = {}
        # Interleaved, so that a busy moment of the machine falls on all three.
        runs = [("bare Qt window", [bare]),
                ("comparable window", [bare, "comparable"]),
                ("mfdkestra main window", [bench, "paint", folder])]
        times = {name: [] for name, _ in runs}
        for _ in range(21):
            for name, argv in runs:
                times[name].append(run_child(argv)[0])
        for name in times:
            results[name] = sorted(times[name])[10]
        line("  bare Qt window (for reference)", results["bare Qt window"] * 1000, "ms")
        line("  comparable window (menus, header, status, font)",
             results["comparable window"] * 1000, "ms")
        line("  mfdkestra main window", results["mfdkestra main window"] * 1000, "ms",
             results["comparable window"] * 1000, extra="  (aim <= 1.15 x the comparable window)")

    # --- 50,000 rows: does the window keep handling events? -----------------
    if "known" in parts:
        prog = program_listing(build, work, "list50k", port, "list50k", p1, n50k,
                               log_entries=ids50k)
        print("\nlisting %d messages, all known to the host product's log:" % n50k)
        line("  time to list (%s rows)" % prog["rows"], prog["seconds"], "s")
        line("  longest gap between handled events", float(prog["maxgap_ms"]), "ms",
             extra="  (ended at %.2f s; %d gaps over 50 ms)"
             % (float(prog["maxgap_at_s"]), int(prog["gaps_over_50ms"])))
        print_long_gaps(prog, "  ")


def main(argv):
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    pr = sub.add_parser("prepare")
    pr.add_argument("root")
    pr.add_argument("users", nargs="*")
    r = sub.add_parser("run")
    r.add_argument("--build", required=True)
    r.add_argument("--port", type=int, required=True)
    r.add_argument("--work", required=True)
    r.add_argument("--parts", default="")
    r.add_argument("--tls-port", type=int, default=0)
    a = p.parse_args(argv)
    if a.cmd == "prepare":
        prepare(a.root, a.users)
    else:
        run(a)


if __name__ == "__main__":
    main(sys.argv[1:])
