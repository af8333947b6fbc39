// Windows half of platform/TlsSystem.h: Winsock calls with their errors as
// errno, and the certificates of the system's store, which is what Windows
// users and their administrators manage trust with.
#include "platform/TlsSystem.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <wincrypt.h>

#include <cerrno>
#include <climits>

namespace platform::tlssystem {
namespace {

long WithErrno(int result) {
    if (result != SOCKET_ERROR) return result;
    switch (::WSAGetLastError()) {
        case WSAEWOULDBLOCK:
            errno = EAGAIN;
            break;
        case WSAEINTR:
            errno = EINTR;
            break;
        case WSAECONNRESET:
        case WSAECONNABORTED:
            errno = ECONNRESET;
            break;
        case WSAESHUTDOWN:
        case WSAENOTCONN:
            errno = EPIPE;
            break;
        case WSAETIMEDOUT:
            errno = ETIMEDOUT;
            break;
        default:
            errno = EIO;
            break;
    }
    return -1;
}

int Chunk(std::size_t size) {
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

}  // namespace

long Send(int socket, const char* data, std::size_t size) {
    return WithErrno(::send(static_cast<SOCKET>(socket), data, Chunk(size), 0));
}

long Receive(int socket, char* data, std::size_t size) {
    return WithErrno(::recv(static_cast<SOCKET>(socket), data, Chunk(size), 0));
}

bool IsIpAddress(const std::string& host) {
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool SetNonBlocking(int socket) {
    u_long nonBlocking = 1;
    return ::ioctlsocket(static_cast<SOCKET>(socket), FIONBIO, &nonBlocking) == 0;
}

std::vector<std::string> SystemRootCertificates() {
    std::vector<std::string> certificates;
    // The machine's and the user's trusted roots, and the intermediate CAs
    // Windows keeps (a server that sends no chain is still verified there).
    for (const wchar_t* name : {L"ROOT", L"CA"}) {
        const HCERTSTORE store = ::CertOpenSystemStoreW(0, name);
        if (store == nullptr) continue;
        const CERT_CONTEXT* context = nullptr;
        while ((context = ::CertEnumCertificatesInStore(store, context)) != nullptr) {
            if (context->dwCertEncodingType & X509_ASN_ENCODING)
                certificates.emplace_back(reinterpret_cast<const char*>(context->pbCertEncoded),
                                          context->cbCertEncoded);
        }
        ::CertCloseStore(store, 0);
    }
    return certificates;
}

}  // namespace platform::tlssystem
