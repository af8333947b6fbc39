/*
 * Wraps dlopen and dlsym; RTLD_NOW resolves every symbol at load, so a missing one fails the open.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

void* OpenSharedLibrary(const char* soname) {
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void* SharedLibrarySymbol(void* library, const char* name) {
    return dlsym(library, name);
}

}  // namespace platform
