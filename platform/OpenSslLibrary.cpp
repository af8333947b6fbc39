#define MFD_OPENSSL_LOADER
#include "platform/OpenSslLibrary.h"

#include "platform/SharedLibrary.h"

namespace platform::openssl {
namespace {

#define MFD_STRINGIFY2(x) #x
#define MFD_STRINGIFY(x) MFD_STRINGIFY2(x)
// The library of the headers we were built with; libcrypto comes with it.
#ifdef _WIN32
constexpr const char* kLibrary = "libssl-" MFD_STRINGIFY(OPENSSL_VERSION_MAJOR) "-x64.dll";
#else
constexpr const char* kLibrary = "libssl.so." MFD_STRINGIFY(OPENSSL_VERSION_MAJOR);
#endif

const Api* Load() {
    void* library = OpenSharedLibrary(kLibrary);
    if (library == nullptr) return nullptr;
    static Api api;
    bool found = true;
    // libcrypto's functions are found through libssl's dependencies.
#define MFD_OPENSSL_FIND(name) found = FindFunction(library, #name, api.name) && found;
    MFD_OPENSSL_FUNCTIONS(MFD_OPENSSL_FIND)
#undef MFD_OPENSSL_FIND
    return found ? &api : nullptr;
}

}  // namespace

const Api* Library() {
    static const Api* const api = Load();
    return api;
}

}  // namespace platform::openssl
