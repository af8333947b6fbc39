// Inside platform/ only: what TlsChannel needs of the system, one half per
// system (TlsSystem.cpp for POSIX, win/TlsSystem.cpp for Windows).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::tlssystem {

// One send or receive on the socket under TLS records, never raising a
// signal. -1 on failure with errno set; EAGAIN when the call would block.
long Send(int socket, const char* data, std::size_t size);
long Receive(int socket, char* data, std::size_t size);

// True when `host` is an IPv4 or IPv6 address written out, not a name.
bool IsIpAddress(const std::string& host);

// Makes the socket's calls return at once instead of waiting.
bool SetNonBlocking(int socket);

// DER certificates the system trusts besides what OpenSSL's default paths
// hold: the Windows certificate store. None on POSIX, where those paths are
// the system's own store.
std::vector<std::string> SystemRootCertificates();

}  // namespace platform::tlssystem
