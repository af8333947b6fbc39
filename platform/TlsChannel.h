// A TLS client session (OpenSSL) over a connected socket that someone else
// owns: POP3 over TLS on a port of its own (RFC 8314) and after STLS (RFC
// 2595). TLS 1.2 at least; the system's CA store; the host name checked as
// RFC 6125 asks (an IP literal against the certificate's IP addresses);
// SNI for names, never for literals.
//
// The peer's certificate is verified during the handshake, but a failure
// does not end it: the caller decides (a pin of the certificate may still
// admit it), from Facts(). Nothing may be sent over a session whose
// certificate the caller has not accepted.
//
// The socket is switched to non-blocking: every call here returns at once,
// and the caller waits on the socket for what a call asked for
// (kWantRead / kWantWrite). Decrypted bytes are kept in a buffer of the
// channel's own until they are taken, so records that carry no application
// data (TLS 1.3 session tickets, key updates) never look like a reply.
//
// One thread at a time, like the socket it runs over.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The peer's certificate as the user sees it (texts CP932).
struct PeerCertificate {
    std::string subject;    // distinguished name, RFC 2253 order
    std::string issuer;     // likewise
    std::string notBefore;  // "yyyy/mm/dd hh:nn:ss UTC"
    std::string notAfter;
    std::string sha256;  // of the DER form: 32 bytes as "AB:CD:…" upper-case hex
};

// What a finished handshake established.
struct TlsFacts {
    std::string version;  // "TLSv1.3"
    std::string cipher;   // "TLS_AES_256_GCM_SHA384"
    PeerCertificate certificate;
    bool verified = false;   // chain to a trusted CA, valid now, the name matches
    long verifyCode = 0;     // OpenSSL's X509_V_* code (0 when verified)
    std::string verifyText;  // why not verified, in Japanese (CP932); empty when verified
};

enum class TlsStep {
    kDone,       // finished / some bytes were moved
    kWantRead,   // call again once the socket is readable
    kWantWrite,  // call again once the socket is writable
    kClosed,     // the peer ended the session (close_notify or end of stream)
    kFailed,     // a protocol or system failure; the session is unusable
};

class TlsChannel {
  public:
    // A client session over `socket` (connected, not owned; it must outlive
    // the channel) for the server named `host` (name or IP literal). Null
    // when OpenSSL could not set one up; `error` then says why (CP932).
    static std::unique_ptr<TlsChannel> Start(int socket, const std::string& host,
                                             std::string* error = nullptr);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // One step of the handshake.
    TlsStep Handshake();
    // After a kFailed handshake: OpenSSL's reason (plain ASCII), for the user.
    const std::string& FailureText() const { return failure_; }
    // After a finished handshake.
    TlsFacts Facts() const;

    // Decrypts what the socket holds into the channel's buffer, without
    // blocking: kDone when application bytes were added.
    TlsStep Fill();
    // Decrypted bytes not taken yet.
    std::size_t Buffered() const { return end_ - begin_; }
    // Copies / takes up to `size` of the buffered bytes; the count.
    std::size_t Peek(char* data, std::size_t size) const;
    std::size_t Take(char* data, std::size_t size);
    // Whether the peer has ended the session (a Fill returned kClosed).
    bool PeerClosed() const { return peerClosed_; }

    // Encrypts and sends some of `data`: kDone with `written` > 0, or what to
    // wait for.
    TlsStep Write(const char* data, std::size_t size, std::size_t& written);

  private:
    TlsChannel() = default;
    TlsStep StepOf(int result);

    struct State;
    std::unique_ptr<State> state_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool peerClosed_ = false;
    std::string failure_;
};

// "AB:CD:…" from a fingerprint written with or without colons, any case;
// empty when it is not 32 bytes of hexadecimal.
std::string NormalisedFingerprint(const std::string& text);

}  // namespace platform
