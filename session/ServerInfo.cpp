/*
 * Builds the administrator's server-information text from what a session gathered, and explains
 * single CAPA lines. FactsOf copies the connection's greeting, STAT reply, up to three CAPA
 * answers (in the clear before STLS, before the login, after it) and its TLS summary into a
 * ServerFacts. ServerInfoText then writes these in a fixed order through an appending lambda: the
 * server, the greeting and whether APOP is possible, TLS, each CAPA answer through
 * AddCapabilities, the changes after the login through AddChanges, STAT, the stage timings and the
 * log comparison. CapabilityText is shared by every CAPA line shown, so each capability appears
 * with its meaning. Literal Japanese text goes through U to become CP932.
 */
#include "session/ServerInfo.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/Text.h"
#include "pop3/Connection.h"
#include "pop3/MailLibrary.h"
#include "pop3/ProtocolLog.h"
#include "pop3/StatusLine.h"

namespace {

std::string U(const char* utf8) {
    return platform::Cp932(utf8);
}

// The capabilities the information names even when the server lacks them.
constexpr const char* kNamed[] = {"TOP",  "UIDL",        "USER",   "SASL",          "PIPELINING",
                                  "STLS", "LOGIN-DELAY", "EXPIRE", "IMPLEMENTATION"};

// A stage with no time shows as a dash. A negative time is clamped to 0 before the unsigned cast,
// so it cannot wrap to a huge number.
std::string Ms(std::optional<long long> ms) {
    if (!ms) return U("―");
    return pop3::ProtocolLog::GroupedNumber(static_cast<std::uint64_t>(std::max(*ms, 0LL))) + " ms";
}

// Matches on the tag CapabilityTag gives, so "SASL PLAIN" counts as offering SASL whatever its
// arguments are.
bool Offers(const std::vector<std::string>& lines, std::string_view tag) {
    for (const std::string& line : lines)
        if (CapabilityTag(line) == tag) return true;
    return false;
}

// One CAPA answer: its status line, each capability with what it means, and
// the named ones it lacks (but STLS once TLS runs: a server must not offer
// it again).
template <typename Add>
void AddCapabilities(Add add, const std::string& label, const std::string& reply,
                     const std::vector<std::string>& lines, bool inTls) {
    // A reply other than +OK means the server lacks CAPA: one line with that reply, and nothing is
    // listed as missing.
    if (pop3::StatusOf(reply) != pop3::Status::kOk) {
        add(U("CAPA ： ") + reply + U(" (CAPA に対応していません)"));
        return;
    }
    add(label + reply);
    std::string missing;
    // Named capabilities the server does not offer are joined with commas. Inside TLS a missing
    // STLS is expected, so it is left out.
    for (const char* named : kNamed)
        if (!Offers(lines, named) && !(inTls && std::string_view(named) == "STLS"))
            missing += (missing.empty() ? "" : ", ") + std::string(named);
    // The offered lines are shown in the server's order, and the missing ones after them.
    for (const std::string& line : lines) add("    " + CapabilityText(line));
    if (!missing.empty()) add(U("    提供していないもの ： ") + missing);
}

// CAPA after the login, as far as it differs from the answer before it
// (RFC 2449 lets USER and SASL go once they no longer apply, and a server
// may offer a user more).
template <typename Add>
void AddChanges(Add add, const ServerFacts& facts) {
    const std::string label = U("CAPA (ログイン後) ： ");
    const bool okBefore = pop3::StatusOf(facts.capaReplyBeforeLogin) == pop3::Status::kOk;
    // With either answer not +OK there is nothing to compare, so the answer after the login is
    // listed in full. It counts as inside TLS when the TLS summary is non-empty.
    if (!okBefore || pop3::StatusOf(facts.capaReply) != pop3::Status::kOk) {
        AddCapabilities(add, label, facts.capaReply, facts.capabilities, !facts.tls.empty());
        return;
    }
    // Lines are compared after trimming blanks. A line whose arguments changed, "LOGIN-DELAY 300"
    // becoming "LOGIN-DELAY 900" say, shows once as added (900) and once as gone (300).
    auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        for (const std::string& other : lines)
            if (platform::TrimBlanks(other) == platform::TrimBlanks(line)) return true;
        return false;
    };
    std::vector<std::string> added;
    std::vector<std::string> gone;
    for (const std::string& line : facts.capabilities)
        if (!has(facts.capabilitiesBeforeLogin, line)) added.push_back(line);
    for (const std::string& line : facts.capabilitiesBeforeLogin)
        if (!has(facts.capabilities, line)) gone.push_back(line);
    // Identical sets take a single line instead of two empty lists.
    if (added.empty() && gone.empty()) {
        add(label + U("ログイン前と同じです。"));
        return;
    }
    add(label + U("ログイン前と違うところ"));
    for (const std::string& line : added) add(U("    加わったもの ： ") + CapabilityText(line));
    for (const std::string& line : gone) add(U("    なくなったもの ： ") + CapabilityText(line));
}

}  // namespace

// Only copies. A CAPA that was never asked leaves its reply empty, which ServerInfoText reads as
// "not asked at that point".
ServerFacts FactsOf(const pop3::Connection& session, const std::string& server) {
    ServerFacts facts;
    facts.server = server;
    const pop3::ServerWords& words = session.Words();
    facts.greeting = words.greeting;
    facts.statReply = words.statReply;
    facts.capaReply = words.capaAfterLogin.reply;
    facts.capabilities = words.capaAfterLogin.lines;
    facts.capaReplyBeforeLogin = words.capaBeforeLogin.reply;
    facts.capabilitiesBeforeLogin = words.capaBeforeLogin.lines;
    facts.capaReplyBeforeTls = words.capaBeforeTls.reply;
    facts.capabilitiesBeforeTls = words.capaBeforeTls.lines;
    facts.tls = session.TlsSummary();
    return facts;
}

std::string CertificateRefusalText(const platform::TlsFacts& tls) {
    const platform::PeerCertificate& c = tls.certificate;
    // Five lines joined by "\n", with none after the last; the validity shows as its start ～ its
    // end.
    return U("理由 ： ") + tls.verifyText + "\n" + U("発行先 ： ") + c.subject + "\n" +
           U("発行者 ： ") + c.issuer + "\n" + U("有効期間 ： ") + c.notBefore + U(" ～ ") +
           c.notAfter + "\n" + U("指紋 (SHA-256) ： ") + c.sha256;
}

std::string CapabilityText(const std::string& line) {
    std::string arguments;
    // The tag alone picks the meaning. An unknown tag leaves `what` empty, so the line is shown
    // trimmed, with no explanation.
    const std::string tag = CapabilityTag(line, &arguments);
    std::string what;
    if (tag == "TOP") {
        what = U("ヘッダーだけを取得できます (ヘッダーの表示と一覧に使います)。");
    } else if (tag == "UIDL") {
        what = U("メールごとの固有 ID を返します。");
    } else if (tag == "USER") {
        what = U("USER / PASS による通常のログインができます。");
    } else if (tag == "SASL") {
        what = U("SASL による認証ができます。方式 ： ") + arguments;
    } else if (tag == "PIPELINING") {
        what = U("応答を待たずにコマンドを続けて送れます。");
    } else if (tag == "STLS") {
        what = U("STLS で TLS による暗号化に切り替えられます。");
    } else if (tag == "LOGIN-DELAY") {
        what = U("ログインの間隔は ") + arguments + U(" 秒以上あける必要があります。");
    } else if (tag == "EXPIRE") {
        // EXPIRE's first word is the day count, the whole argument when it has no blank. "NEVER"
        // is matched in any case, and "0" means mail cannot stay. Any other word is shown as days:
        // "EXPIRE 30 USER" gives 30.
        const std::string_view days = std::string_view(arguments).substr(0, arguments.find(' '));
        if (platform::AnsiUpperCase(days) == "NEVER")
            what = U("サーバーはメールを自動では削除しません。");
        else if (days == "0")
            what = U("受信したメールはサーバーに残せません。");
        else
            what = U("サーバーはメールを ") + std::string(days) + U(" 日後に削除します。");
    } else if (tag == "IMPLEMENTATION") {
        what = U("サーバーの実装 ： ") + arguments;
    } else if (tag == "RESP-CODES") {
        what = U("応答コード ([IN-USE] など) を返します。");
    } else if (tag == "AUTH-RESP-CODE") {
        what = U("認証の応答コード [AUTH] を返します。");
    }
    std::string text = std::string(platform::TrimBlanks(line));
    if (!what.empty()) text += U(" ： ") + what;
    return text;
}

std::string ServerInfoText(const ServerFacts& facts, const SessionTimings& timings,
                           const std::string& comparison, bool connected) {
    std::string text;
    auto add = [&text](const std::string& line) { text += line + "\n"; };
    // `connected` tells the reader whether these facts are live or left over from the last
    // connection.
    add(U("サーバー ： ") + facts.server +
        (connected ? U(" (接続中)") : U(" (切断済み ― 最後の接続の情報)")));
    add(U("挨拶 ： ") + (facts.greeting.empty() ? U("(届いていません)") : facts.greeting));
    // APOP is judged by whether the greeting carries a "<...>" timestamp. With no greeting there
    // is no APOP line at all.
    if (!facts.greeting.empty())
        add(!GreetingTimestamp(facts.greeting).empty()
                ? U("APOP ： 使えます (挨拶にタイムスタンプがあります)。")
                : U("APOP ： 使えません (挨拶にタイムスタンプがありません)。"));
    if (!facts.tls.empty()) {
        // The version and cipher, the certificate, its check: a line each.
        add(U("TLS ："));
        for (const std::string& line : platform::SplitLines(facts.tls)) add("    " + line);
    }
    // An empty status line means CAPA was not asked at that point of the session.
    const bool askedBefore = !facts.capaReplyBeforeLogin.empty();
    const bool askedAfter = !facts.capaReply.empty();
    const bool inTls = !facts.tls.empty();
    // What the server offered in the clear, STLS among it, before the
    // session switched to TLS and asked again.
    if (!facts.capaReplyBeforeTls.empty())
        AddCapabilities(add, U("CAPA (STLS の前、暗号化なし) ： "), facts.capaReplyBeforeTls,
                        facts.capabilitiesBeforeTls, false);
    // Three cases. With neither answer asked, a single line says so. When asked before the login,
    // that answer is listed in full and a later one only by its differences. When asked only after
    // the login, that answer is listed in full.
    if (!askedBefore && !askedAfter) {
        add(U("CAPA ： (この接続では問い合わせていません)"));
    } else if (askedBefore) {
        AddCapabilities(add, U("CAPA (ログイン前) ： "), facts.capaReplyBeforeLogin,
                        facts.capabilitiesBeforeLogin, inTls);
        if (askedAfter) AddChanges(add, facts);
    } else {
        // Asked after the login only: servers may list less then (RFC 2449
        // lets USER and SASL go once they no longer apply).
        AddCapabilities(add, U("CAPA (ログイン後) ： "), facts.capaReply, facts.capabilities,
                        inTls);
    }
    if (facts.statReply.empty()) {
        add(U("STAT ： (届いていません)"));
    } else {
        std::string stat = U("STAT ： ") + facts.statReply;
        long long count = -1;
        long long bytes = -1;
        // The count and the bytes are appended only when both parse as non-negative. "+OK 3 1200"
        // gets 3 and 1200 grouped; any other reply stays exactly as it came.
        if (std::sscanf(facts.statReply.c_str(), "+OK %lld %lld", &count, &bytes) == 2 &&
            count >= 0 && bytes >= 0) {
            stat += " (" + pop3::ProtocolLog::GroupedNumber(static_cast<std::uint64_t>(count)) +
                    U(" 通, ") +
                    pop3::ProtocolLog::GroupedNumber(static_cast<std::uint64_t>(bytes)) +
                    U(" バイト)");
        }
        add(stat);
    }
    // Each stage that did not finish shows the dash from Ms.
    add(U("所要時間 ： 接続 ") + Ms(timings.connectMs) + U(" / ログイン ") + Ms(timings.loginMs) +
        U(" / 一覧 ") + Ms(timings.listingMs));
    // Only a listing that produced a comparison adds this line.
    if (!comparison.empty()) add(U("サーバーとログ ： ") + comparison);
    return text;
}
