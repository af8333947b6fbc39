// OpenSSL, loaded when the first TLS connection or APOP digest needs it
// rather than when the program starts: libssl and libcrypto are thousands
// of relocations, and loading them would hold back the window's first
// paint, which needs neither.
//
// Included last by the files that call OpenSSL (platform/TlsChannel.cpp,
// platform/Digest.cpp): from the include on, each OpenSSL function they
// call, and each OpenSSL macro that expands to one, goes through the table
// below, so that nothing links the libraries themselves. A function not in
// the table fails to link, which is how a new one gets noticed.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

// clang-format off
#define MFD_OPENSSL_FUNCTIONS(X) \
    X(ASN1_TIME_to_tm) \
    X(d2i_X509) \
    X(BIO_clear_flags) \
    X(BIO_ctrl) \
    X(BIO_free) \
    X(BIO_get_data) \
    X(BIO_get_new_index) \
    X(BIO_meth_new) \
    X(BIO_meth_set_create) \
    X(BIO_meth_set_ctrl) \
    X(BIO_meth_set_read) \
    X(BIO_meth_set_write) \
    X(BIO_new) \
    X(BIO_s_mem) \
    X(BIO_set_data) \
    X(BIO_set_flags) \
    X(BIO_set_init) \
    X(ERR_clear_error) \
    X(ERR_error_string_n) \
    X(ERR_peek_error) \
    X(ERR_peek_last_error) \
    X(EVP_Digest) \
    X(EVP_md5) \
    X(EVP_sha256) \
    X(SSL_CIPHER_get_name) \
    X(SSL_CTX_ctrl) \
    X(SSL_CTX_free) \
    X(SSL_CTX_get_cert_store) \
    X(SSL_CTX_load_verify_locations) \
    X(SSL_CTX_new) \
    X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_set_options) \
    X(SSL_CTX_set_verify) \
    X(SSL_ctrl) \
    X(SSL_do_handshake) \
    X(SSL_free) \
    X(SSL_get0_param) \
    X(SSL_get1_peer_certificate) \
    X(SSL_get_current_cipher) \
    X(SSL_get_error) \
    X(SSL_get_verify_result) \
    X(SSL_get_version) \
    X(SSL_new) \
    X(SSL_read) \
    X(SSL_set_bio) \
    X(SSL_set_connect_state) \
    X(SSL_write) \
    X(TLS_client_method) \
    X(X509_NAME_print_ex) \
    X(X509_STORE_add_cert) \
    X(X509_VERIFY_PARAM_set1_host) \
    X(X509_VERIFY_PARAM_set1_ip_asc) \
    X(X509_VERIFY_PARAM_set_hostflags) \
    X(X509_digest) \
    X(X509_free) \
    X(X509_get0_notAfter) \
    X(X509_get0_notBefore) \
    X(X509_get_issuer_name) \
    X(X509_get_subject_name) \
    X(X509_verify_cert_error_string)
// clang-format on

namespace platform::openssl {

struct Api {
#define MFD_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
    MFD_OPENSSL_FUNCTIONS(MFD_OPENSSL_MEMBER)
#undef MFD_OPENSSL_MEMBER
};

// The libraries, loaded at the first call; null when they cannot be loaded.
// Any thread.
const Api* Library();
// The table of a library already loaded (Library() returned it).
inline const Api& Loaded() {
    return *Library();
}

}  // namespace platform::openssl

#ifndef MFD_OPENSSL_LOADER
// clang-format off
#define ASN1_TIME_to_tm (::platform::openssl::Loaded().ASN1_TIME_to_tm)
#define d2i_X509 (::platform::openssl::Loaded().d2i_X509)
#define BIO_clear_flags (::platform::openssl::Loaded().BIO_clear_flags)
#define BIO_ctrl (::platform::openssl::Loaded().BIO_ctrl)
#define BIO_free (::platform::openssl::Loaded().BIO_free)
#define BIO_get_data (::platform::openssl::Loaded().BIO_get_data)
#define BIO_get_new_index (::platform::openssl::Loaded().BIO_get_new_index)
#define BIO_meth_new (::platform::openssl::Loaded().BIO_meth_new)
#define BIO_meth_set_create (::platform::openssl::Loaded().BIO_meth_set_create)
#define BIO_meth_set_ctrl (::platform::openssl::Loaded().BIO_meth_set_ctrl)
#define BIO_meth_set_read (::platform::openssl::Loaded().BIO_meth_set_read)
#define BIO_meth_set_write (::platform::openssl::Loaded().BIO_meth_set_write)
#define BIO_new (::platform::openssl::Loaded().BIO_new)
#define BIO_s_mem (::platform::openssl::Loaded().BIO_s_mem)
#define BIO_set_data (::platform::openssl::Loaded().BIO_set_data)
#define BIO_set_flags (::platform::openssl::Loaded().BIO_set_flags)
#define BIO_set_init (::platform::openssl::Loaded().BIO_set_init)
#define ERR_clear_error (::platform::openssl::Loaded().ERR_clear_error)
#define ERR_error_string_n (::platform::openssl::Loaded().ERR_error_string_n)
#define ERR_peek_error (::platform::openssl::Loaded().ERR_peek_error)
#define ERR_peek_last_error (::platform::openssl::Loaded().ERR_peek_last_error)
#define EVP_Digest (::platform::openssl::Loaded().EVP_Digest)
#define EVP_md5 (::platform::openssl::Loaded().EVP_md5)
#define EVP_sha256 (::platform::openssl::Loaded().EVP_sha256)
#define SSL_CIPHER_get_name (::platform::openssl::Loaded().SSL_CIPHER_get_name)
#define SSL_CTX_ctrl (::platform::openssl::Loaded().SSL_CTX_ctrl)
#define SSL_CTX_free (::platform::openssl::Loaded().SSL_CTX_free)
#define SSL_CTX_get_cert_store (::platform::openssl::Loaded().SSL_CTX_get_cert_store)
#define SSL_CTX_load_verify_locations (::platform::openssl::Loaded().SSL_CTX_load_verify_locations)
#define SSL_CTX_new (::platform::openssl::Loaded().SSL_CTX_new)
#define SSL_CTX_set_default_verify_paths (::platform::openssl::Loaded().SSL_CTX_set_default_verify_paths)
#define SSL_CTX_set_options (::platform::openssl::Loaded().SSL_CTX_set_options)
#define SSL_CTX_set_verify (::platform::openssl::Loaded().SSL_CTX_set_verify)
#define SSL_ctrl (::platform::openssl::Loaded().SSL_ctrl)
#define SSL_do_handshake (::platform::openssl::Loaded().SSL_do_handshake)
#define SSL_free (::platform::openssl::Loaded().SSL_free)
#define SSL_get0_param (::platform::openssl::Loaded().SSL_get0_param)
#define SSL_get1_peer_certificate (::platform::openssl::Loaded().SSL_get1_peer_certificate)
#define SSL_get_current_cipher (::platform::openssl::Loaded().SSL_get_current_cipher)
#define SSL_get_error (::platform::openssl::Loaded().SSL_get_error)
#define SSL_get_verify_result (::platform::openssl::Loaded().SSL_get_verify_result)
#define SSL_get_version (::platform::openssl::Loaded().SSL_get_version)
#define SSL_new (::platform::openssl::Loaded().SSL_new)
#define SSL_read (::platform::openssl::Loaded().SSL_read)
#define SSL_set_bio (::platform::openssl::Loaded().SSL_set_bio)
#define SSL_set_connect_state (::platform::openssl::Loaded().SSL_set_connect_state)
#define SSL_write (::platform::openssl::Loaded().SSL_write)
#define TLS_client_method (::platform::openssl::Loaded().TLS_client_method)
#define X509_NAME_print_ex (::platform::openssl::Loaded().X509_NAME_print_ex)
#define X509_STORE_add_cert (::platform::openssl::Loaded().X509_STORE_add_cert)
#define X509_VERIFY_PARAM_set1_host (::platform::openssl::Loaded().X509_VERIFY_PARAM_set1_host)
#define X509_VERIFY_PARAM_set1_ip_asc (::platform::openssl::Loaded().X509_VERIFY_PARAM_set1_ip_asc)
#define X509_VERIFY_PARAM_set_hostflags (::platform::openssl::Loaded().X509_VERIFY_PARAM_set_hostflags)
#define X509_digest (::platform::openssl::Loaded().X509_digest)
#define X509_free (::platform::openssl::Loaded().X509_free)
#define X509_get0_notAfter (::platform::openssl::Loaded().X509_get0_notAfter)
#define X509_get0_notBefore (::platform::openssl::Loaded().X509_get0_notBefore)
#define X509_get_issuer_name (::platform::openssl::Loaded().X509_get_issuer_name)
#define X509_get_subject_name (::platform::openssl::Loaded().X509_get_subject_name)
#define X509_verify_cert_error_string (::platform::openssl::Loaded().X509_verify_cert_error_string)
// clang-format on
#endif
