// Windows half of platform/SharedLibrary.h. A DLL's exports hold only its
// own functions, so a name missing there is looked up in the DLLs it
// imports from (GMime's table names GObject's functions, libssl's
// libcrypto's), as the dynamic linker of the POSIX half does by itself.
#include "platform/SharedLibrary.h"

#include <windows.h>

#include <cstring>

#include "platform/win/WideText.h"

namespace platform {
namespace {

// The DLLs named in `module`'s import table, already loaded with it.
template <typename Visit>
void ForEachImport(HMODULE module, Visit visit) {
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return;
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return;
    auto* import =
        reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; import->Name != 0; ++import) {
        const char* name = reinterpret_cast<const char*>(base + import->Name);
        if (HMODULE dependency = ::GetModuleHandleA(name)) {
            if (visit(dependency)) return;
        }
    }
}

void* Lookup(HMODULE module, const char* name, int depth) {
    if (FARPROC found = ::GetProcAddress(module, name)) return reinterpret_cast<void*>(found);
    if (depth == 0) return nullptr;
    void* result = nullptr;
    ForEachImport(module, [&](HMODULE dependency) {
        // The system's own DLLs hold nothing a loaded library is asked for.
        char path[MAX_PATH];
        const DWORD n = ::GetModuleFileNameA(dependency, path, sizeof path);
        if (n > 0 && n < sizeof path) {
            char system[MAX_PATH];
            const UINT s = ::GetSystemDirectoryA(system, sizeof system);
            if (s > 0 && s < sizeof system && _strnicmp(path, system, s) == 0) return false;
        }
        result = Lookup(dependency, name, depth - 1);
        return result != nullptr;
    });
    return result;
}

}  // namespace

void* OpenSharedLibrary(const char* soname) {
    // The program's own folder first, then the system's search path: the
    // DLLs ship beside the executable.
    return ::LoadLibraryExW(win::Wide(soname).c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void* SharedLibrarySymbol(void* library, const char* name) {
    if (library == nullptr) return nullptr;
    return Lookup(static_cast<HMODULE>(library), name, 2);
}

}  // namespace platform
