#include "platform/Memory.h"

#include <sys/mman.h>

#include <utility>

namespace platform {

ZeroedPages::ZeroedPages(std::size_t size) : size_(size) {
    if (size == 0) return;
    // Private and anonymous: zero-filled on first touch, page by page.
    // NORESERVE: a buffer sized for the largest message the size column
    // allows is no claim on swap for the pages it never uses.
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return;
    data_ = static_cast<char*>(mapped);
    // Filled front to back in one go: large pages, where the system offers
    // them, cost one fault per 2 MiB instead of one per 4 KiB, and still
    // become resident only as far as the text reaches. A refusal changes
    // nothing but the speed.
    (void)::madvise(mapped, size, MADV_HUGEPAGE);
}

void ZeroedPages::Release() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
}

}  // namespace platform
