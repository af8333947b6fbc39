#!/usr/bin/env python3
"""Makes a demo host folder: what the host product would leave beside the
program, with sample Japanese mail for the stand-in local mailbox server.

    make-demo-host.py DIR [--port N] [--addr ADDR]
    make-demo-host.py DIR --settings-only --port N

DIR gets:
  mfdmain.ini          three accounts (CP932, CR LF):
                         HOST_1  plain login, served by mfd-localpop
                         HOST_2  APOP, served by mfd-localpop
                         HOST_3  hidden (its host begins with "=")
  kestra.ini           MBOX_ADDR / MBOX_PORT of the local mailbox server
  kestra.txt           a short help text (CP932)
  MBOX/kestra01/       account 1's mailbox: "_PASS_.CFG" in plain text
                       (the program scrambles it on its first start) and
                       32 messages, one .eml file each
  MBOX/kestra02/       account 2's mailbox: "_PASS_.CFG" already scrambled
  HOST/HOST01.LOG      the host product's log, knowing some messages
  HOST/ERRC01.TXT      the error mark file, marking one message
  HOST/HOST02.LOG      a short log for account 2

--settings-only rewrites only the two INI files (for a port learnt after
the server started); the mailboxes and the scrambled "_PASS_.CFG" stay.

mfd-localpop answers UIDL with the MD5 of the file name and OIDL with the
message's "X-UIDL:" header; every message carries that same MD5 as its
"X-UIDL:", so the log's ID lines match for the account (UIDL) and for its
local mailbox (OIDL) alike.
Standard library only.
"""

import argparse
import base64
import hashlib
import os
import struct
import sys
import zlib
from email.utils import format_datetime
from datetime import datetime, timedelta, timezone

JST = timezone(timedelta(hours=9))

MAILBOX1 = "kestra01"
MAILBOX2 = "kestra02"
PASSWORD1 = "demo-pass1"
PASSWORD2 = "apop-pass2"


def scramble_password(text):
    """Each byte as two upper-case hex digits, then the whole text reversed."""
    return "".join("%02X" % b for b in text.encode("cp932"))[::-1]


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_cp932(path, text):
    write_bytes(path, crlf(text).encode("cp932"))


# --- header encoding ------------------------------------------------------


def chunks(text, n):
    return [text[i:i + n] for i in range(0, len(text), n)] or [""]


def ew(text, charset, enc="B", per_word=10):
    """RFC 2047 encoded words, one per few characters so that each word stays
    short and, for ISO-2022-JP, starts and ends in ASCII."""
    codec = {"ISO-2022-JP": "iso2022_jp", "UTF-8": "utf-8",
             "Shift_JIS": "shift_jis"}[charset]
    words = []
    for part in chunks(text, per_word):
        raw = part.encode(codec)
        if enc == "B":
            payload = base64.b64encode(raw).decode("ascii")
        else:
            payload = "".join(
                chr(b) if (0x30 <= b <= 0x39 or 0x41 <= b <= 0x5A or
                           0x61 <= b <= 0x7A) else
                ("_" if b == 0x20 else "=%02X" % b) for b in raw)
        words.append("=?%s?%s?%s?=" % (charset, enc, payload))
    return "\r\n ".join(words)


def jis(text):
    return ew(text, "ISO-2022-JP")


def raw_jis(text):
    """Raw 7-bit JIS in a header, without encoded words (old mailers)."""
    return text.encode("iso2022_jp")


def addr(name, address, encode):
    return (encode(name) if isinstance(encode(name), str) else
            encode(name).decode("ascii")) + " <" + address + ">"


def date(y, mo, d, h, mi, s, tz=JST):
    return format_datetime(datetime(y, mo, d, h, mi, s, tzinfo=tz))


# --- bodies and parts -----------------------------------------------------


def text_part(text, charset="ISO-2022-JP", cte=None):
    codec = {"ISO-2022-JP": "iso2022_jp", "UTF-8": "utf-8",
             "Shift_JIS": "shift_jis"}[charset]
    raw = crlf(text).encode(codec)
    if cte is None:
        cte = "7bit" if charset == "ISO-2022-JP" else "8bit"
    if cte == "base64":
        body = b64lines(raw)
    elif cte == "quoted-printable":
        import quopri
        body = quopri.encodestring(raw).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    else:
        body = raw
    head = ("Content-Type: text/plain; charset=%s\r\n"
            "Content-Transfer-Encoding: %s\r\n" % (charset, cte)).encode("ascii")
    return head, body


def b64lines(raw):
    enc = base64.b64encode(raw).decode("ascii")
    return ("\r\n".join(chunks(enc, 76)) + "\r\n").encode("ascii")


def attachment(filename_header, ctype, raw):
    head = ("Content-Type: %s\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment;\r\n %s\r\n" % (ctype, filename_header)).encode("ascii")
    return head, b64lines(raw)


def multipart(subtype, boundary, parts, preamble=b""):
    out = preamble
    for head, body in parts:
        out += b"--" + boundary.encode("ascii") + b"\r\n" + head + b"\r\n" + body
        if not body.endswith(b"\r\n"):
            out += b"\r\n"
    out += b"--" + boundary.encode("ascii") + b"--\r\n"
    head = ("Content-Type: multipart/%s;\r\n boundary=\"%s\"\r\n" % (subtype, boundary)).encode("ascii")
    return head, out


def tiny_png(width, height, rgb):
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# --- messages -------------------------------------------------------------


class Message:
    def __init__(self, headers, content):
        # headers: list of (name, str or bytes); content: (head bytes, body bytes)
        self.headers = headers
        self.content = content

    def render(self, uidl):
        out = b""
        for name, value in self.headers:
            if value is None:
                continue
            if isinstance(value, str):
                value = value.encode("ascii")
            out += name.encode("ascii") + b": " + value + b"\r\n"
        out += b"X-UIDL: " + uidl.encode("ascii") + b"\r\n"
        out += b"MIME-Version: 1.0\r\n"
        head, body = self.content
        return out + head + b"\r\n" + body


def std_headers(frm, to, subject, dt, msgid):
    return [("Return-Path", "<" + msgid.split("@")[0] + "@bounce.example.jp>"),
            ("From", frm), ("To", to), ("Subject", subject), ("Date", dt),
            ("Message-ID", "<" + msgid + ">")]


def mailbox1_messages():
    to = "kestra01@mfd.example.jp"
    m = []

    # 1: ISO-2022-JP everywhere, the classic Japanese mail.
    m.append(Message(std_headers(
        addr("山田 花子", "hanako@example.jp", jis), to,
        jis("来週の定例会議について"), date(2016, 1, 2, 12, 34, 56), "m01@example.jp"),
        text_part("ご担当者様\n\n来週の定例会議は水曜日の午後二時からに変更になりました。\n"
                  "会議室は三階の第二会議室です。\n\n山田\n")))
    # 2: the same date as 1 (save names get a counter).
    m.append(Message(std_headers(
        addr("佐藤 一郎", "ichiro@example.jp", jis), to,
        jis("Re: 来週の定例会議について"), date(2016, 1, 2, 12, 34, 56), "m02@example.jp"),
        text_part("山田さん\n\n承知しました。資料は前日までに共有します。\n\n> 来週の定例会議は水曜日の午後二時からに\n> 変更になりました。\n\n佐藤\n")))
    # 3: UTF-8, B words, base64 body.
    m.append(Message(std_headers(
        addr("鈴木 次郎", "jiro@example.com", lambda s: ew(s, "UTF-8")), to,
        ew("【お知らせ】サーバー保守のご案内", "UTF-8"), date(2016, 2, 10, 9, 0, 0), "m03@example.com"),
        text_part("関係各位\n\n2月14日(日) 01:00〜05:00 にメールサーバーの保守作業を行います。\n"
                  "作業中はメールの送受信ができません。\n", "UTF-8", "base64")))
    # 4: UTF-8, Q words, quoted-printable body.
    m.append(Message(std_headers(
        addr("高橋 美咲", "misaki@example.net", lambda s: ew(s, "UTF-8", "Q")), to,
        ew("見積書送付のお願い", "UTF-8", "Q"), date(2016, 3, 1, 17, 45, 12), "m04@example.net"),
        text_part("お世話になっております。\n先日お話しした件の見積書をお送りいただけますでしょうか。\n", "UTF-8", "quoted-printable")))
    # 5: Shift_JIS words and an 8-bit Shift_JIS body.
    m.append(Message(std_headers(
        addr("田中 健太", "kenta@example.jp", lambda s: ew(s, "Shift_JIS")), to,
        ew("出張報告書（大阪）", "Shift_JIS"), date(2016, 3, 15, 8, 5, 0), "m05@example.jp"),
        text_part("部長\n\n大阪出張の報告書を提出いたします。\n詳細は添付の表をご覧ください。\n", "Shift_JIS")))
    # 6: raw JIS in the headers, no encoded words.
    m.append(Message(std_headers(
        raw_jis("伊藤 さくら") + b" <sakura@example.jp>", to,
        raw_jis("花見の日程調整"), date(2016, 3, 28, 21, 10, 30), "m06@example.jp"),
        text_part("皆さん\n\n今年の花見は四月二日の土曜日でいかがでしょうか。\n場所は川沿いの公園を予定しています。\n")))
    # 7: multipart/mixed with a Shift_JIS CSV attachment, RFC 2047 file name.
    csv = crlf("日付,品名,数量\n2016/04/01,ボールペン,12\n2016/04/01,付箋,30\n").encode("shift_jis")
    m.append(Message(std_headers(
        addr("渡辺 直樹", "naoki@example.jp", jis), to,
        jis("四月分の備品発注リスト"), date(2016, 4, 1, 10, 0, 0), "m07@example.jp"),
        multipart("mixed", "==kestra-demo-07==", [
            text_part("総務の皆様\n\n四月分の発注リストを添付します。\n"),
            attachment('filename="' + jis("発注リスト.csv") + '"', "text/csv; charset=Shift_JIS", csv)])))
    # 8: multipart/alternative, UTF-8 text and HTML.
    html = "<html><body><p>新製品発表会へのご招待</p><p>日時: 5月20日 14:00</p></body></html>"
    m.append(Message(std_headers(
        addr("株式会社サンプル 広報部", "pr@example.com", lambda s: ew(s, "UTF-8")), to,
        ew("新製品発表会のご案内", "UTF-8"), date(2016, 4, 18, 11, 30, 0), "m08@example.com"),
        multipart("alternative", "alt-08-boundary", [
            text_part("新製品発表会へのご招待\n日時: 5月20日 14:00\n", "UTF-8", "base64"),
            (b"Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n",
             b64lines(html.encode("utf-8")))])))
    # 9: lines beginning with "." (dot-stuffing on the wire).
    m.append(Message(std_headers(
        "ops@example.net", to, "Nightly job output", date(2016, 5, 2, 3, 0, 1), "m09@example.net"),
        text_part("Job finished.\n.\n..\n...\n.hidden-file removed\n. leading dot and blank\nend\n", "UTF-8")))
    # 10: no Date header at all.
    h = std_headers(addr("日付なし送信者", "nodate@example.jp", jis), to,
                    jis("日付のないメール"), None, "m10@example.jp")
    m.append(Message(h, text_part("このメールには Date ヘッダーがありません。\n")))
    # 11: attachment with an image and an RFC 2231 file name.
    png = tiny_png(16, 16, (0x33, 0x66, 0x99))
    m.append(Message(std_headers(
        addr("小林 愛", "ai@example.jp", jis), to,
        jis("写真を送ります"), date(2016, 5, 14, 15, 22, 8), "m11@example.jp"),
        multipart("mixed", "kestra-demo-11", [
            text_part("先日の写真です。\n"),
            attachment("filename*=UTF-8''%E5%86%99%E7%9C%9F.png", "image/png", png)])))
    # 12: an error report from the filter (drawn red with colouring on).
    m.append(Message(std_headers(
        "Unknown <postmaster@mfd.example.jp>", to,
        "[MFD-Error-Report] " + jis("振り分けに失敗しました"), date(2016, 6, 1, 0, 0, 5), "m12@mfd.example.jp"),
        text_part("振り分け規則の評価中にエラーが発生しました。\n規則番号: 12\n")))
    # 13: a large log attachment (a few hundred KB).
    log_lines = "".join("2016/06/%02d %02d:%02d:00 INFO 受信処理 %05d 件目 完了\n" % (d % 28 + 1, d % 24, d % 60, d)
                        for d in range(6000))
    m.append(Message(std_headers(
        addr("監視システム", "monitor@example.net", lambda s: ew(s, "UTF-8")), to,
        ew("月次ログ（6月）", "UTF-8"), date(2016, 7, 1, 6, 0, 0), "m13@example.net"),
        multipart("mixed", "log-13", [
            text_part("6月分の受信ログを添付します。\n", "UTF-8"),
            attachment('filename="mail-2016-06.log"', "text/plain; charset=UTF-8", crlf(log_lines).encode("utf-8"))])))
    # 14: a date before 2000.
    m.append(Message(std_headers(
        addr("古い記録", "archive@example.jp", jis), to,
        jis("一九九九年の議事録"), date(1999, 12, 31, 23, 59, 59), "m14@example.jp"),
        text_part("千年紀最後の議事録です。\n")))
    # 15: folded Subject over several ISO-2022-JP words.
    m.append(Message(std_headers(
        addr("中村 大輔", "daisuke@example.jp", jis), to,
        ew("長い件名のテストです。折り返されたヘッダーが正しく一行に戻ることを確認します", "ISO-2022-JP", per_word=8),
        date(2016, 8, 8, 8, 8, 8), "m15@example.jp"),
        text_part("件名が長いメールです。\n")))
    # 16: a character outside CP932 (shows as "?").
    m.append(Message(std_headers(
        addr("Emoji Sender", "emoji@example.com", lambda s: ew(s, "UTF-8")), to,
        ew("絵文字入り 🎉 お祝い", "UTF-8"), date(2016, 9, 9, 19, 9, 9), "m16@example.com"),
        text_part("おめでとうございます 🎉\n", "UTF-8")))
    # 17: an unknown charset in an encoded word.
    m.append(Message(std_headers(
        "strange@example.net", to, "=?X-UNKNOWN?B?gqCCoA==?= plain tail", date(2016, 10, 1, 1, 2, 3), "m17@example.net"),
        text_part("unknown charset in the subject\n", "UTF-8")))
    # 18: ASCII only.
    m.append(Message(std_headers(
        "John Smith <john@example.com>", to, "Quarterly report", date(2016, 10, 15, 14, 0, 0), "m18@example.com"),
        text_part("Hello,\n\nPlease find the quarterly figures below.\n\nRegards,\nJohn\n", "UTF-8", "7bit")))
    # 19: nested multipart (mixed > alternative + PDF-like attachment).
    pdf = b"%PDF-1.4\n% demo document for kestra\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n"
    inner = multipart("alternative", "inner-19", [
        text_part("請求書を添付いたします。\n", "UTF-8"),
        (b"Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n",
         crlf("<p>請求書を添付いたします。</p>\n").encode("utf-8"))])
    m.append(Message(std_headers(
        addr("経理部 加藤", "kato@example.jp", jis), to,
        jis("十月分ご請求書"), date(2016, 11, 1, 9, 30, 0), "m19@example.jp"),
        multipart("mixed", "outer-19", [inner, attachment('filename="' + jis("請求書.pdf") + '"', "application/pdf", pdf)])))
    # 20..27: an ordinary stream of mixed-encoding mail.
    everyday = [
        ("ISO-2022-JP", "吉田 翔", "sho@example.jp", "年末の挨拶回りについて", "年末の挨拶回りの順番を共有します。\n"),
        ("UTF-8", "山本 由美", "yumi@example.com", "忘年会の出欠確認", "忘年会の出欠を金曜日までにお知らせください。\n"),
        ("Shift_JIS", "松本 剛", "go@example.jp", "パスワード変更のお願い", "社内システムのパスワードを変更してください。\n"),
        ("ISO-2022-JP", "井上 真理", "mari@example.jp", "新年のご挨拶", "明けましておめでとうございます。\n本年もよろしくお願いいたします。\n"),
        ("UTF-8", "木村 拓也", "takuya@example.net", "議事録の確認依頼", "昨日の議事録をご確認ください。\n"),
        ("Shift_JIS", "林 優子", "yuko@example.jp", "勤怠締めのお知らせ", "今月の勤怠は二十五日締めです。\n"),
        ("ISO-2022-JP", "清水 誠", "makoto@example.jp", "研修資料の送付", "研修資料をお送りします。\n"),
        ("UTF-8", "山口 恵", "megumi@example.com", "来客予定（三名）", "明日十時に三名の来客があります。\n"),
    ]
    for k, (cs, name, address, subject, body) in enumerate(everyday):
        n = 20 + k
        enc = (lambda s, cs=cs: ew(s, cs))
        m.append(Message(std_headers(
            addr(name, address, enc), to, ew(subject, cs),
            date(2016, 12, 1 + k, 9 + k, 15, 0), "m%02d@%s" % (n, address.split("@")[1])),
            text_part(body, cs)))
    # 28: a message whose body is only a "." line and a ".." line, Shift_JIS.
    m.append(Message(std_headers(
        addr("点の多い人", "dots@example.jp", lambda s: ew(s, "Shift_JIS")), to,
        ew("点で始まる行", "Shift_JIS"), date(2017, 1, 5, 7, 7, 7), "m28@example.jp"),
        text_part(".\n..\n。で始まる行\n.先頭に点\n", "Shift_JIS")))
    # 29: 8-bit UTF-8 in the header itself (no encoded word).
    m.append(Message(std_headers(
        ("生 UTF-8 <raw8@example.com>").encode("utf-8"), to,
        "生の UTF-8 件名".encode("utf-8"), date(2017, 2, 14, 12, 0, 0), "m29@example.com"),
        text_part("ヘッダーに生の UTF-8 が入っています。\n", "UTF-8")))
    # 30: a second dateless message (shares the save name 000000000000).
    h = std_headers("batch@example.net", to, jis("日付なし その二"), None, "m30@example.net")
    m.append(Message(h, text_part("二通目の日付なしメールです。\n")))
    # 31: multipart with two attachments, one of them zipped-looking binary.
    blob = bytes((i * 37 + 11) % 256 for i in range(3000))
    m.append(Message(std_headers(
        addr("森 勇気", "yuki@example.jp", jis), to,
        jis("設計書一式"), date(2017, 3, 3, 13, 3, 3), "m31@example.jp"),
        multipart("mixed", "kestra-demo-31", [
            text_part("設計書一式を送付します。\n"),
            attachment('filename="design.bin"', "application/octet-stream", blob),
            attachment('filename="' + jis("目次.txt") + '"', "text/plain; charset=ISO-2022-JP",
                       crlf("一 概要\n二 構成\n三 運用\n").encode("iso2022_jp"))])))
    # 32: the newest one, plain ISO-2022-JP.
    m.append(Message(std_headers(
        addr("池田 光", "hikaru@example.jp", jis), to,
        jis("本日の作業完了報告"), date(2017, 4, 1, 18, 30, 0), "m32@example.jp"),
        text_part("本日の作業はすべて完了しました。\n")))
    return m


def mailbox2_messages():
    to = "kestra02@mfd.example.jp"
    m = []
    for k, (subject, body) in enumerate([
            ("APOP 受信箱へようこそ", "このメールボックスは APOP で認証します。\n"),
            ("定期点検の結果", "異常はありませんでした。\n"),
            ("来月の当番表", "当番表を確認してください。\n"),
            ("備品の返却について", "貸し出した備品の返却をお願いします。\n"),
            ("システム更新の予定", "来週システムを更新します。\n")]):
        m.append(Message(std_headers(
            addr("管理者", "admin@example.jp", jis), to, jis(subject),
            date(2017, 5, 1 + k, 10, 0, 0), "b%02d@example.jp" % (k + 1)),
            text_part(body)))
    return m


def file_name_of(mailbox, n):
    return "%s-%04d.eml" % (mailbox, n)


def uidl_of(mailbox, n):
    return hashlib.md5(file_name_of(mailbox, n).encode("ascii")).hexdigest()


def write_mailbox(folder, mailbox, messages):
    os.makedirs(folder, exist_ok=True)
    for n, msg in enumerate(messages, 1):
        write_bytes(os.path.join(folder, file_name_of(mailbox, n)), msg.render(uidl_of(mailbox, n)))


# --- host product's files -------------------------------------------------


def log_entry(mark, date_text, sender, subject, uid, sep=",\t"):
    # char 1 mark, 2..12 anything, 13..31 date, 32..33 anything, 34.. summary
    return "%s%-11s%s  %s%s%s\n%s\n" % (mark, "0000001 RV", date_text, sender, sep, subject, uid)


def write_host_files(base):
    host = os.path.join(base, "HOST")
    # Known to the host product: messages 1, 2, 3, 7 (multipart: "*"), 12, 18,
    # 21 and 24 of mailbox 1. The entry for 5 reads "unknown" for both and so
    # counts as not found; the entry for 99 matches nothing on the server.
    log = ("\n"
           + log_entry(" ", "2016/01/02 12:34:56", "山田 花子 <hanako@example.jp>", "来週の定例会議について", uidl_of(MAILBOX1, 1))
           + log_entry(" ", "2016/01/02 12:34:56", "佐藤 一郎 <ichiro@example.jp>", "Re: 来週の定例会議について", uidl_of(MAILBOX1, 2))
           + "\n"
           + log_entry(" ", "2016/02/10 09:00:00", "鈴木 次郎 <jiro@example.com>", "【お知らせ】サーバー保守のご案内", uidl_of(MAILBOX1, 3), ", ")
           + log_entry(" ", "2016/03/15 08:05:00", "unknown", "unknown", uidl_of(MAILBOX1, 5))
           + log_entry("*", "2016/04/01 10:00:00", "渡辺 直樹 <naoki@example.jp>", "四月分の備品発注リスト", uidl_of(MAILBOX1, 7))
           + log_entry(" ", "2016/06/01 00:00:05", "Unknown <postmaster@mfd.example.jp>", "[MFD-Error-Report] 振り分けに失敗しました", uidl_of(MAILBOX1, 12))
           + log_entry(" ", "2016/10/15 14:00:00", "John Smith <john@example.com>", "Quarterly report", uidl_of(MAILBOX1, 18))
           + log_entry(" ", "2016/12/02 10:15:00", "山本 由美 <yumi@example.com>", "忘年会の出欠確認", uidl_of(MAILBOX1, 21))
           + log_entry(" ", "2016/12/05 13:15:00", "木村 拓也 <takuya@example.net>", "議事録の確認依頼", uidl_of(MAILBOX1, 24))
           + log_entry(" ", "2015/12/24 18:00:00", "削除済み <gone@example.jp>", "もう無いメール", uidl_of(MAILBOX1, 99)))
    write_cp932(os.path.join(host, "HOST01.LOG"), log)
    # Line 3 from character 12: the mark value; line 4: the marked ID.
    errc = ("[MFD ERROR]\n"
            "TIME      =2016/06/01 00:00:05\n"
            "ERROR_CODE=1\n"
            "ERROR_UIDL=%s\n" % uidl_of(MAILBOX1, 12))
    write_cp932(os.path.join(host, "ERRC01.TXT"), errc)
    write_cp932(os.path.join(host, "HOST02.LOG"),
                log_entry(" ", "2017/05/01 10:00:00", "管理者 <admin@example.jp>", "APOP 受信箱へようこそ", uidl_of(MAILBOX2, 1)))


def write_settings(base, port, addr_text):
    mbox1 = os.path.join(base, "MBOX", MAILBOX1)
    mbox2 = os.path.join(base, "MBOX", MAILBOX2)
    ini = """; host product settings (demo)
[HOST_1]
POP3HostName={addr}
POP3UserName={user1}
POP3Password={pass1}
POP3Display=デモ受信箱
PORT_NO={port}
USE_APOP=0
COUNT_RV=0
UIDL_NON=0
MBOX_PATH={mbox1}

[HOST_2]
POP3HostName={addr}
POP3UserName={user2}
POP3Password={pass2}
POP3Display=APOP 受信箱
PORT_NO={port}
USE_APOP=1
MBOX_PATH={mbox2}

[HOST_3]
POP3HostName==pop.example.invalid
POP3UserName=retired
POP3Password={pass3}
POP3Display=停止中のアカウント
PORT_NO=110

[DEBUG]
TIME_OUT=30
LIST_DRAW=1

[OTHER]
ADMIN_PASS=0
""".format(addr=addr_text, port=port, user1=MAILBOX1, user2=MAILBOX2,
           pass1=scramble_password(PASSWORD1), pass2=scramble_password(PASSWORD2),
           pass3=scramble_password("unused"), mbox1=mbox1, mbox2=mbox2)
    write_cp932(os.path.join(base, "mfdmain.ini"), ini)
    write_cp932(os.path.join(base, "kestra.ini"),
                "[OPTION]\nF2=0\nH0=1\nH1=0\nH2=0\nH3=0\nS1=1\nT1=0\n"
                "MBOX_ADDR={addr}\nMBOX_PORT={port}\n".format(addr=addr_text, port=port))


HELP = """デバック用メールデータ受信 簡易ヘルプ

1. 「接続(&C)」からアカウントまたはローカルメールボックスを選ぶと、
   サーバー上のメールが一覧に表示されます。
2. 受信・削除したいメールにチェックを付けます。
   （スペースキー、ダブルクリック、右クリックメニュー）
3. 「受信(&G)」で SAVE フォルダに保存します。
   「拡張(&F)」には 受信→切断、削除→切断、受信→削除→切断 があります。
4. 削除はサーバーとの接続を閉じた時点で確定します。
5. 作業が終わったら「切断(&Q)」してから「終了(&X)」して下さい。

既知 欄: yes = ホスト製品が受信済みのメール、no = 未受信のメール、
         ! 付き = エラーとして記録されているメール。
"""


def main(argv):
    p = argparse.ArgumentParser(description="Makes a demo host folder.")
    p.add_argument("dir")
    p.add_argument("--port", type=int, default=110)
    p.add_argument("--addr", default="127.0.0.1")
    p.add_argument("--settings-only", action="store_true",
                   help="rewrite mfdmain.ini and kestra.ini only")
    a = p.parse_args(argv)
    base = os.path.abspath(a.dir)
    os.makedirs(base, exist_ok=True)
    write_settings(base, a.port, a.addr)
    if a.settings_only:
        return 0
    mbox1 = os.path.join(base, "MBOX", MAILBOX1)
    mbox2 = os.path.join(base, "MBOX", MAILBOX2)
    write_mailbox(mbox1, MAILBOX1, mailbox1_messages())
    write_mailbox(mbox2, MAILBOX2, mailbox2_messages())
    write_cp932(os.path.join(mbox1, "_PASS_.CFG"), PASSWORD1 + "\n")
    write_cp932(os.path.join(mbox2, "_PASS_.CFG"), "PASS~" + scramble_password(PASSWORD2) + "\n")
    write_host_files(base)
    write_cp932(os.path.join(base, "kestra.txt"), HELP)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
