/*
 * Makes a fixed set of test certificates once per process: a CA, leaves it signed (right name,
 * renewed, wrong name, expired) and a self-signed leaf. It writes the CA's PEM to a file in a new
 * temporary folder. TlsRelay accepts TLS clients on loopback with a given certificate and relays
 * decrypted bytes to a plain backend port and the backend's replies back. It serves one client at
 * a time. Optionally it issues a TLS 1.3 session ticket after each chunk it sends to the client.
 * Stopping is an atomic flag that the relay's 20 ms polls check.
 */
#include "support/TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "support/LoopbackSocket.h"
#include "support/TempFolder.h"

namespace testing_support {
namespace {

// Deleters that let unique_ptr free OpenSSL objects on every return and throw path.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// A memory BIO's data is not NUL-terminated, so the length comes from BIO_get_mem_data.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The context names the issuer and the subject so that extensions can refer to either. The
// extension is freed here after X509_add_ext has added it.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

struct Made {
    Key key;
    Cert cert;
};

// A certificate for `commonName` signed by `issuer` (itself when null),
// valid from `fromDays` to `toDays` days from now.
Made MakeCertificate(const char* commonName, const char* altNames, const Made* issuer,
                     long fromDays, long toDays, bool isCa) {
    Made made;
    made.key.reset(EVP_RSA_gen(2048));
    made.cert.reset(X509_new());
    X509* cert = made.cert.get();
    // Shared by every certificate made in the process, so trusted and renewed, with the same name
    // and issuer, still get distinct serial numbers.
    static long serial = 1;
    // Version numbers count from zero; 2 marks an X.509 v3 certificate, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Day offsets are turned into seconds from now: -1 and 30 give validity from a day ago to 30
    // days ahead, and -30 and -1 give a certificate that expired yesterday.
    X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 86400L);
    X509_set_pubkey(cert, made.key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("mfdkestra tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer the certificate names itself as issuer and is signed with its own key, which
    // makes it self-signed.
    X509* signer = issuer != nullptr ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    // A CA gets critical CA:TRUE and signing usage. A leaf gets CA:FALSE and its subject
    // alternative names, so callers must pass altNames for every leaf.
    if (isCa) {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(cert, signer, NID_subject_alt_name, altNames);
    }
    EVP_PKEY* signKey = issuer != nullptr ? issuer->key.get() : made.key.get();
    if (X509_sign(cert, signKey, EVP_sha256()) == 0) throw std::runtime_error("sign");
    return made;
}

// Produces PEM texts plus the SHA-256 fingerprint as uppercase hex pairs joined by colons, for
// example bytes 0xAB, 0x01 give "AB:01". hex holds ":XX" and its NUL.
TestCertificate Pem(const Made& made) {
    TestCertificate out;
    std::unique_ptr<BIO, BioFree> certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.get(), made.cert.get());
    out.certPem = BioText(certBio.get());
    std::unique_ptr<BIO, BioFree> keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), made.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    out.keyPem = BioText(keyBio.get());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(made.cert.get(), EVP_sha256(), digest, &length);
    char hex[4];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
        out.sha256 += hex;
    }
    return out;
}

}  // namespace

// A function-local static is built only once, even when several threads call Get at the same time.
// If building throws, the next call tries again.
const TestCertificates& TestCertificates::Get() {
    static const TestCertificates made = [] {
        TestCertificates c;
        const char* right = "DNS:localhost,IP:127.0.0.1";
        Made ca = MakeCertificate("mfdkestra test CA", nullptr, nullptr, -1, 30, true);
        c.ca = Pem(ca);
        c.trusted = Pem(MakeCertificate("localhost", right, &ca, -1, 30, false));
        c.renewed = Pem(MakeCertificate("localhost", right, &ca, -1, 30, false));
        c.wrongName =
            Pem(MakeCertificate("other.example", "DNS:other.example", &ca, -1, 30, false));
        c.expired = Pem(MakeCertificate("localhost", right, &ca, -30, -1, false));
        // Signed by its own key, so it does not chain to the CA the trusted certificates use.
        c.selfSigned = Pem(MakeCertificate("localhost", right, nullptr, -1, 30, false));
        // The CA is also written to a file for clients that take a path rather than PEM text.
        const std::string folder = testing_support::MakeTempFolder("mfd-tls-certs");
        if (folder.empty()) throw std::runtime_error("mkdtemp");
        c.caFile = folder + "/ca.pem";
        FILE* file = std::fopen(c.caFile.c_str(), "wb");
        if (file == nullptr) throw std::runtime_error("ca file");
        std::fwrite(c.ca.certPem.data(), 1, c.ca.certPem.size(), file);
        std::fclose(file);
        return c;
    }();
    return made;
}

TlsRelay::TlsRelay(const TestCertificate& server, int backendPort, bool ticketAfterData)
    : certificate_(server), backendPort_(backendPort), ticketAfterData_(ticketAfterData) {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
}

TlsRelay::~TlsRelay() {
    // Run and Serve both poll every 20 ms and check this flag, so join returns soon after. The
    // listener is closed only after join, so the thread never polls a closed socket.
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
    listener_.Close();
}

void TlsRelay::Run() {
    // OpenSSL writes to the client with write(): a client that has gone
    // must cost this thread an error, not the test process a SIGPIPE.
    sigset_t pipe;
    // Blocks SIGPIPE only for this thread; send() also uses MSG_NOSIGNAL.
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping_.load()) {
        pollfd fd{listener_.Get(), POLLIN, 0};
        if (::poll(&fd, 1, 20) <= 0) continue;
        const int client = ::accept(listener_.Get(), nullptr, nullptr);
        if (client < 0) continue;
        // Each client is served to its end before the next accept, so a second client waits in the
        // backlog.
        Serve(client);
        ::close(client);
    }
}

void TlsRelay::Serve(int client) {
    // The context and the parsed certificate and key are made afresh for each connection.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()),
                                                          SSL_CTX_free);
    std::unique_ptr<BIO, BioFree> certBio(BIO_new_mem_buf(
        certificate_.certPem.data(), static_cast<int>(certificate_.certPem.size())));
    std::unique_ptr<BIO, BioFree> keyBio(
        BIO_new_mem_buf(certificate_.keyPem.data(), static_cast<int>(certificate_.keyPem.size())));
    Cert cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    SSL_CTX_use_certificate(ctx.get(), cert.get());
    SSL_CTX_use_PrivateKey(ctx.get(), key.get());
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    SSL_set_fd(ssl.get(), client);
    // A client that never finishes the handshake must not hold the relay.
    timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // A failed handshake returns before handshakes_ is counted, so it counts only completed
    // handshakes.
    if (SSL_accept(ssl.get()) != 1) return;
    ++handshakes_;
    const int backend = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(backendPort_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(backend, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(backend);
        return;
    }
    char buffer[16384];
    while (!stopping_.load()) {
        pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
        // Decrypted bytes buffered inside ssl do not make the socket readable, so the poll is
        // skipped while some are pending. Otherwise they would sit unread until the client sent
        // more.
        if (SSL_pending(ssl.get()) == 0 && ::poll(fds, 2, 20) <= 0) continue;
        if (SSL_pending(ssl.get()) > 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (got <= 0) {
                const int error = SSL_get_error(ssl.get(), got);
                // WANT_READ means no application data is ready yet, for example after a partial
                // record, so the loop goes on.
                if (error == SSL_ERROR_WANT_READ) continue;
                break;
            }
            // A short send is treated like an error and ends the relay.
            if (::send(backend, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const long got = ::recv(backend, buffer, sizeof buffer, 0);
            // When the backend closes, the relay ends and Run closes the client.
            if (got <= 0) break;
            if (SSL_write(ssl.get(), buffer, static_cast<int>(got)) != got) break;
            // SSL_new_session_ticket only queues a ticket; SSL_do_handshake sends it. The client
            // therefore sees a ticket after each chunk of data.
            if (ticketAfterData_ && SSL_version(ssl.get()) == TLS1_3_VERSION) {
                SSL_new_session_ticket(ssl.get());
                SSL_do_handshake(ssl.get());
            }
        }
    }
    ::close(backend);
}

}  // namespace testing_support
