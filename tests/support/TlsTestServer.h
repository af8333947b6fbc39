// TLS for tests: certificates made in the test (a private CA, server
// certificates for the right name, a wrong name, expired, self-signed), and
// a relay that ends TLS on 127.0.0.1 with an ephemeral port and passes the
// plain bytes to a scripted server behind it, so that every scripted step
// (splits, stalls, closes) happens inside TLS.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace testing_support {

// A key and certificate in PEM.
struct TestCertificate {
    std::string certPem;
    std::string keyPem;
    std::string sha256;  // "AB:CD:…"
};

// The certificates a test may need, made once per process (RSA keys take a
// moment) and written as PEM files into a temp folder.
class TestCertificates {
  public:
    static const TestCertificates& Get();

    TestCertificate ca;          // the private CA
    TestCertificate trusted;     // CA-signed, localhost and 127.0.0.1
    TestCertificate renewed;     // CA-signed, same names, another key
    TestCertificate wrongName;   // CA-signed, other.example only
    TestCertificate expired;     // CA-signed, right names, ended yesterday
    TestCertificate selfSigned;  // its own issuer, right names
    std::string caFile;          // the CA's PEM file, for SetExtraTrustFileForTesting
};

// Accepts TLS connections one after another with `server`'s certificate
// and relays each to 127.0.0.1:`backendPort`. With `ticketAfterData`, the
// server sends a TLS 1.3 session ticket right after every piece of data it
// relays to the client: the socket then turns readable with no
// application byte after each reply.
class TlsRelay {
  public:
    TlsRelay(const TestCertificate& server, int backendPort, bool ticketAfterData = false);
    ~TlsRelay();
    TlsRelay(const TlsRelay&) = delete;
    TlsRelay& operator=(const TlsRelay&) = delete;

    int Port() const { return port_; }
    // Handshakes that finished.
    int Handshakes() const { return handshakes_.load(); }

  private:
    void Run();
    void Serve(int client);

    TestCertificate certificate_;
    int backendPort_;
    bool ticketAfterData_;
    platform::SocketHandle listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

}  // namespace testing_support
