#define MFD_OPENSSL_LOADER
#include "platform/OpenSslLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::openssl {
namespace {

#define MFD_STRINGIFY2(x) #x
#define MFD_STRINGIFY(x) MFD_STRINGIFY2(x)
// The library of the headers we were built with; libcrypto comes with it.
constexpr const char* kLibrary = "libssl.so." MFD_STRINGIFY(OPENSSL_VERSION_MAJOR);

const Api* Load() {
    // Kept for the life of the process, like a library linked at start.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Api api;
    bool found = true;
    // libcrypto's functions are found through libssl's dependencies.
#define MFD_OPENSSL_FIND(name)                                              \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name)); \
    found = found && api.name != nullptr;
    MFD_OPENSSL_FUNCTIONS(MFD_OPENSSL_FIND)
#undef MFD_OPENSSL_FIND
    return found ? &api : nullptr;
}

}  // namespace

const Api* Library() {
    static std::once_flag once;
    static const Api* api = nullptr;
    std::call_once(once, [] { api = Load(); });
    return api;
}

}  // namespace platform::openssl
