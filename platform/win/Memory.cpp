// Windows half of platform/Memory.h: committed pages of a fresh allocation
// read as zeros and take physical memory only once touched.
#include "platform/Memory.h"

#include <windows.h>

#include <utility>

namespace platform {

ZeroedPages::ZeroedPages(std::size_t size) : size_(size) {
    if (size == 0) return;
    void* mapped = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapped == nullptr) return;
    data_ = static_cast<char*>(mapped);
}

void ZeroedPages::Release() {
    if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
    data_ = nullptr;
}

}  // namespace platform
