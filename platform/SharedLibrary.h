// Libraries the program loads when it first needs them rather than when it
// starts (see platform/MimeLibrary.h, platform/OpenSslLibrary.h).
#pragma once

namespace platform {

// Opens the library `soname` with every symbol bound at once, and keeps it
// for the life of the process, like a library linked at start; null when it
// cannot be loaded.
void* OpenSharedLibrary(const char* soname);

// The address of `name` in `library` or in the libraries it depends on;
// null when there is none.
void* SharedLibrarySymbol(void* library, const char* name);

// Sets `function` to the function `name` of `library`; false when missing.
template <class Function>
bool FindFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(SharedLibrarySymbol(library, name));
    return function != nullptr;
}

}  // namespace platform
