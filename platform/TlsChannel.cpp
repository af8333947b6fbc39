/*
 * Runs an OpenSSL client session over an already connected socket without ever blocking inside
 * OpenSSL. Start builds the context (TLS 1.2 at least, the default paths, tlssystem's roots and an
 * optional extra PEM file set by the test seam, and a host name or IP address to check) and a
 * custom BIO that sends and receives through tlssystem. The caller calls Handshake again after
 * kWantRead or kWantWrite until kDone, reads Facts to judge the certificate, then moves data with
 * Fill followed by Peek or Take, and with Write. Each OpenSSL result goes through StepOf, which
 * turns it into a TlsStep and keeps failure text; VerifyText and TlsFailureExplained give users
 * readable reasons.
 */
#include "platform/TlsChannel.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/CodePage.h"
#include "platform/TestSeams.h"
#include "platform/TlsSystem.h"
// Last: OpenSSL through the table of the library loaded at first use.
#include "platform/OpenSslLibrary.h"

namespace platform {
namespace {

// Room for several full records, so one Fill takes what a burst brought.
constexpr std::size_t kBufferBytes = 64 * 1024;

// Guards extraTrustFile, which the test seam writes and each Start reads.
std::mutex extraTrustMutex;
std::string extraTrustFile;

// Returns a copy, so the lock is not held while OpenSSL loads the file.
std::string ExtraTrustFile() {
    std::lock_guard<std::mutex> lock(extraTrustMutex);
    return extraTrustFile;
}

struct CtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// The socket under OpenSSL's records, through calls that never raise a
// signal: a peer that has gone costs an error, not the process (OpenSSL's
// own socket layer writes with write(), which raises SIGPIPE).
int SocketOf(BIO* bio) {
    // The socket number that Start stored as the BIO's data, carried through an intptr_t.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool WouldBlock(int error) {
    // EINTR counts as waiting, so an interrupted call is retried instead of failing the session.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int SocketWrite(BIO* bio, const char* data, int size) {
    // Clearing first stops an old retry flag from carrying over; setting it makes SSL_get_error
    // report WANT_WRITE rather than a system-call error.
    BIO_clear_retry_flags(bio);
    const long sent = tlssystem::Send(SocketOf(bio), data, static_cast<std::size_t>(size));
    if (sent < 0 && WouldBlock(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int SocketRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const long got = tlssystem::Receive(SocketOf(bio), data, static_cast<std::size_t>(size));
    // Other negative results go up without a retry flag, so OpenSSL reports SSL_ERROR_SYSCALL with
    // errno as the call left it.
    if (got < 0 && WouldBlock(errno)) BIO_set_retry_read(bio);
    return static_cast<int>(got);
}

long SocketCtrl(BIO*, int command, long, void*) {
    // Nothing is buffered here, so a flush succeeds at once; every other control command gets 0.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketCreate(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO that is not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketMethod() {
    // Built once, at first use; if BIO_meth_new fails, the null method is kept and every Start
    // fails.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "mfd socket");
        if (m != nullptr) {
            BIO_meth_set_write(m, SocketWrite);
            BIO_meth_set_read(m, SocketRead);
            BIO_meth_set_ctrl(m, SocketCtrl);
            BIO_meth_set_create(m, SocketCreate);
        }
        return m;
    }();
    return method;
}

std::string LastOpenSslError() {
    // Peeks at the newest error in the queue without removing it; its text is cut to 256 bytes.
    unsigned long code = ERR_peek_last_error();
    if (code == 0) return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsIpLiteral(const std::string& host) {
    return tlssystem::IsIpAddress(host);
}

std::string NameText(const X509_NAME* name) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || name == nullptr) return {};
    // UTF-8 as it is, not escaped, so that Japanese names read as names.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    if (size <= 0 || data == nullptr) return {};
    // The UTF-8 text is converted to CP932 for display.
    return Utf8ToCp932(std::string_view(data, static_cast<std::size_t>(size)));
}

std::string TimeText(const ASN1_TIME* time) {
    std::tm tm{};
    // "?" when the time is absent or cannot be read.
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return "?";
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; e.g. "2030/01/05 09:00:00
    // UTC".
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d UTC", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string HexWithColons(const unsigned char* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) text += ':';
        // Two upper-case digits per byte: {0x0A, 0xFF} gives "0A:FF".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

std::string VerifyText(long code) {
    switch (code) {
        case X509_V_OK:
            return {};
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return Cp932("自己署名の証明書です (信頼された認証局の発行ではありません)。");
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return Cp932("証明書の発行元に、信頼されていない自己署名の認証局があります。");
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return Cp932("証明書の発行元 (認証局) が信頼されていません。");
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return Cp932("証明書の有効期限が切れています。");
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return Cp932("証明書の有効期間がまだ始まっていません。");
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return Cp932("証明書が、接続先のサーバー名に発行されたものではありません。");
        case X509_V_ERR_CERT_REVOKED:
            return Cp932("証明書は失効しています。");
        default:
            break;
    }
    // Other codes get a general message with OpenSSL's own reason in parentheses.
    return Cp932("証明書を検証できませんでした (") + X509_verify_cert_error_string(code) + ")" +
           Cp932("。");
}

}  // namespace

// Keeps OpenSSL types out of the header; ssl is declared after ctx, so it is destroyed first.
struct TlsChannel::State {
    std::unique_ptr<SSL_CTX, CtxFree> ctx;
    std::unique_ptr<SSL, SslFree> ssl;
};

void SetExtraTrustFileForTesting(const std::string& pemPath) {
    std::lock_guard<std::mutex> lock(extraTrustMutex);
    extraTrustFile = pemPath;
}

namespace {

// OpenSSL's reason texts (as ERR_error_string gives them, or strerror for a
// failed system call), matched without regard to case, the first match
// winning: the specific ones come before the general ones.
struct TlsReason {
    const char* opensslText;
    const char* explained;  // UTF-8
};
constexpr TlsReason kTlsReasons[] = {
    // A plain POP3 greeting read as a TLS record header.
    {"wrong version number",
     "このポートは TLS ではないようです (暗号化なしの POP3 のポートかもしれません)。"
     "ポート番号と接続の暗号化の設定を確かめてください。"},
    {"packet length too long", "このポートは TLS ではないようです。ポート番号を確かめてください。"},
    {"http request", "このポートは POP3 ではないようです。ポート番号を確かめてください。"},
    {"alert protocol version",
     "サーバーが TLS 1.2 以上に対応していないため、暗号化できませんでした。"},
    {"unsupported protocol",
     "サーバーが TLS 1.2 以上に対応していないため、暗号化できませんでした。"},
    {"no protocols available",
     "サーバーが TLS 1.2 以上に対応していないため、暗号化できませんでした。"},
    {"certificate verify failed", "サーバーの証明書を確認できませんでした。"},
    {"alert unknown ca", "サーバーがこちらの証明書を受け付けませんでした。"},
    {"unrecognized name",
     "サーバーがこのサーバー名を知らないと答えました。サーバー名を確かめてください。"},
    {"no shared cipher", "サーバーと共通の暗号方式がないため、暗号化できませんでした。"},
    {"no cipher", "サーバーと共通の暗号方式がないため、暗号化できませんでした。"},
    {"handshake failure", "サーバーが暗号化の開始を断りました (共通の暗号方式がないなど)。"},
    {"key too small", "サーバーの鍵が短すぎるため、安全に暗号化できません。"},
    {"md too weak", "サーバーの証明書の署名方式が弱すぎるため、安全に暗号化できません。"},
    {"unexpected eof", "暗号化の開始中にサーバーが接続を切りました。"},
    {"connection reset", "暗号化の開始中にサーバーが接続をリセットしました。"},
    {"broken pipe", "暗号化の開始中にサーバーが接続を切りました。"},
    {"internal error", "サーバーの内部で TLS のエラーが起きました。"},
};

}  // namespace

std::string TlsFailureExplained(const std::string& opensslText) {
    std::string lower = opensslText;
    // Lowered so that the lower-case keys match whatever case OpenSSL used.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string detail = opensslText.empty() ? std::string() : "(" + opensslText + ")";
    for (const TlsReason& reason : kTlsReasons)
        if (lower.find(reason.opensslText) != std::string::npos)
            return Cp932(reason.explained) + detail;
    // An unknown reason returns only OpenSSL's text in parentheses; empty input gives an empty
    // string.
    return detail;
}

std::string NormalisedFingerprint(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == ':' || c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A SHA-256 digest is 32 bytes, so exactly 64 hex digits are needed; anything else, or any
    // other character, gives an empty result.
    if (digits.size() != 64) return {};
    std::string shown;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0) shown += ':';
        shown += digits.substr(i, 2);
    }
    // Same shape as HexWithColons gives Facts, e.g. "ab cd …" becomes "AB:CD:…", so the two can be
    // compared as strings.
    return shown;
}

std::unique_ptr<TlsChannel> TlsChannel::Start(int socket, const std::string& host,
                                              std::string* error) {
    // `error` may be null; otherwise OpenSSL's latest error text, if any, is added to the message.
    auto failed = [error](const char* what) -> std::unique_ptr<TlsChannel> {
        if (error != nullptr) {
            *error = Cp932(what);
            std::string detail = LastOpenSslError();
            if (!detail.empty()) *error += " (" + detail + ")";
        }
        return nullptr;
    };
    // The library is loaded at first use; if it could not be, no OpenSSL function may be called,
    // so this check comes before all of them.
    if (openssl::Library() == nullptr) {
        if (error != nullptr) *error = Cp932("OpenSSL (libssl) を読み込めませんでした。");
        return nullptr;
    }
    // Clears old errors, so a failure reported below comes from this Start.
    ERR_clear_error();
    std::unique_ptr<TlsChannel> channel(new TlsChannel());
    channel->state_ = std::make_unique<State>();
    State& state = *channel->state_;
    state.ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!state.ctx) return failed("TLS を準備できませんでした。");
    SSL_CTX* ctx = state.ctx.get();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1)
        return failed("TLS 1.2 以上に限定できませんでした。");
    SSL_CTX_set_default_verify_paths(ctx);
    if (X509_STORE* store = SSL_CTX_get_cert_store(ctx)) {
        for (const std::string& der : tlssystem::SystemRootCertificates()) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            std::unique_ptr<X509, X509Free> cert(
                d2i_X509(nullptr, &p, static_cast<long>(der.size())));
            // A certificate the store has already is no failure.
            if (cert) X509_STORE_add_cert(store, cert.get());
        }
        // Drops errors left by certificates that were rejected or already present.
        ERR_clear_error();
    }
    const std::string extra = ExtraTrustFile();
    if (!extra.empty() && SSL_CTX_load_verify_locations(ctx, extra.c_str(), nullptr) != 1)
        return failed("追加の認証局ファイルを読めませんでした。");
    // The result of the verification is read after the handshake; the
    // caller refuses an unverified certificate unless the user pinned it.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // Partial writes let Write report a short count; a moving buffer lets a retry after WANT_WRITE
    // pass a different pointer to the same data.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A POP3 reply carries its own end, so a stream cut without close_notify
    // cannot pass for a whole reply: it is a plain end of stream.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);

    state.ssl.reset(SSL_new(ctx));
    if (!state.ssl) return failed("TLS を準備できませんでした。");
    SSL* ssl = state.ssl.get();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // An address is checked against the certificate's IP entries and sends no SNI; a name is
    // checked without partial wildcards and is also sent as SNI.
    if (IsIpLiteral(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
            return failed("サーバーのアドレスを証明書の検証に設定できませんでした。");
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
            SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
            return failed("サーバー名を証明書の検証に設定できませんでした。");
    }
    // Every wait is ours, bounded; OpenSSL never blocks in a read or write.
    if (!tlssystem::SetNonBlocking(socket)) return failed("ソケットを設定できませんでした。");
    const BIO_METHOD* method = SocketMethod();
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    if (bio == nullptr) return failed("TLS を準備できませんでした。");
    // One BIO serves both directions; SSL_set_bio hands it to the SSL object, which frees it.
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)));
    SSL_set_bio(ssl, bio, bio);
    // Client role: the first SSL_do_handshake sends the ClientHello.
    SSL_set_connect_state(ssl);
    channel->buffer_.resize(kBufferBytes);
    return channel;
}

TlsChannel::~TlsChannel() = default;

// Must run right after the OpenSSL call; the callers clear errno and the error queue first, so a
// zero here means the call itself set nothing.
TlsStep TlsChannel::StepOf(int result) {
    const int error = SSL_get_error(state_->ssl.get(), result);
    switch (error) {
        case SSL_ERROR_NONE:
            return TlsStep::kDone;
        case SSL_ERROR_WANT_READ:
            return TlsStep::kWantRead;
        case SSL_ERROR_WANT_WRITE:
            return TlsStep::kWantWrite;
        case SSL_ERROR_ZERO_RETURN:
            return TlsStep::kClosed;
        case SSL_ERROR_SYSCALL:
            // An end of stream without close_notify: the peer is gone all
            // the same.
            if (ERR_peek_error() == 0 && errno == 0) return TlsStep::kClosed;
            // EAGAIN with an empty queue is read as waiting for data.
            if (ERR_peek_error() == 0 && errno == EAGAIN) return TlsStep::kWantRead;
            // The system error text is preferred; without one, OpenSSL's.
            failure_ = errno != 0 ? std::strerror(errno) : LastOpenSslError();
            return TlsStep::kFailed;
        default:
            failure_ = LastOpenSslError();
            return TlsStep::kFailed;
    }
}

TlsStep TlsChannel::Handshake() {
    // Without these resets, StepOf could mistake an earlier call's errno or queued error for this
    // one's.
    ERR_clear_error();
    errno = 0;
    return StepOf(SSL_do_handshake(state_->ssl.get()));
}

TlsFacts TlsChannel::Facts() const {
    TlsFacts facts;
    SSL* ssl = state_->ssl.get();
    facts.version = SSL_get_version(ssl);
    const char* cipher = SSL_get_cipher_name(ssl);
    facts.cipher = cipher != nullptr ? cipher : "";
    // get1 adds a reference that X509Free releases.
    std::unique_ptr<X509, X509Free> cert(SSL_get1_peer_certificate(ssl));
    if (!cert) {
        facts.verified = false;
        facts.verifyCode = X509_V_ERR_UNSPECIFIED;
        facts.verifyText = Cp932("サーバーが証明書を示しませんでした。");
        return facts;
    }
    PeerCertificate& c = facts.certificate;
    c.subject = NameText(X509_get_subject_name(cert.get()));
    c.issuer = NameText(X509_get_issuer_name(cert.get()));
    c.notBefore = TimeText(X509_get0_notBefore(cert.get()));
    c.notAfter = TimeText(X509_get0_notAfter(cert.get()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest covers the encoded certificate; if it fails, sha256 stays empty.
    if (X509_digest(cert.get(), EVP_sha256(), digest, &length) == 1)
        c.sha256 = HexWithColons(digest, length);
    // OpenSSL records the verification result during the handshake even under SSL_VERIFY_NONE.
    facts.verifyCode = SSL_get_verify_result(ssl);
    facts.verified = facts.verifyCode == X509_V_OK;
    facts.verifyText = VerifyText(facts.verifyCode);
    return facts;
}

TlsStep TlsChannel::Fill() {
    // An emptied buffer starts again at 0, giving the full room to the next read.
    if (begin_ == end_) begin_ = end_ = 0;
    // Compacts only when the tail is full and some bytes were taken: begin 60000 and end 65536
    // move 5536 bytes to the front, leaving end at 5536.
    if (end_ == buffer_.size() && begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    bool added = false;
    // Reads until the buffer is full or OpenSSL waits, ends or fails, so decrypted bytes on hand
    // are all taken; a buffer full from index 0 reads nothing and gives kDone.
    while (end_ < buffer_.size()) {
        ERR_clear_error();
        errno = 0;
        const int room = static_cast<int>(buffer_.size() - end_);
        const int got = SSL_read(state_->ssl.get(), buffer_.data() + end_, room);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            added = true;
            continue;
        }
        const TlsStep step = StepOf(got);
        // peerClosed_ is set even when bytes were added and kDone is returned.
        if (step == TlsStep::kClosed) peerClosed_ = true;
        // Bytes taken before a wait, or before the end, are what this call
        // brought; the end shows after them.
        return added ? TlsStep::kDone : step;
    }
    return TlsStep::kDone;
}

std::size_t TlsChannel::Peek(char* data, std::size_t size) const {
    const std::size_t count = std::min(size, Buffered());
    std::memcpy(data, buffer_.data() + begin_, count);
    return count;
}

std::size_t TlsChannel::Take(char* data, std::size_t size) {
    const std::size_t count = Peek(data, size);
    // Take consumes what Peek copied; once begin_ reaches end_, the next Fill starts at 0 again.
    begin_ += count;
    return count;
}

TlsStep TlsChannel::Write(const char* data, std::size_t size, std::size_t& written) {
    // written stays 0 on waiting, closing or failure.
    written = 0;
    if (size == 0) return TlsStep::kDone;
    ERR_clear_error();
    errno = 0;
    // One call sends at most 1 MiB, so the count fits an int; with partial writes allowed, written
    // may be smaller still, and the caller sends the rest.
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    const int sent = SSL_write(state_->ssl.get(), data, chunk);
    if (sent > 0) {
        written = static_cast<std::size_t>(sent);
        return TlsStep::kDone;
    }
    return StepOf(sent);
}

}  // namespace platform
