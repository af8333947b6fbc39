// Memory taken straight from the system for large buffers.
#pragma once

#include <cstddef>
#include <utility>

namespace platform {

// A buffer of `size` bytes that reads as zeros from the start and costs
// resident memory only for the pages written to: pages are the system's
// zero pages until touched, so a staging buffer sized for the worst case
// costs what the message really fills. Move-only; the pages are given back
// when it goes. Any thread, one at a time.
class ZeroedPages {
  public:
    ZeroedPages() = default;
    // Data() is null when the system refused the memory.
    explicit ZeroedPages(std::size_t size);
    ~ZeroedPages() { Release(); }
    ZeroedPages(ZeroedPages&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ZeroedPages& operator=(ZeroedPages&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    char* Data() const { return data_; }
    std::size_t Size() const { return data_ != nullptr ? size_ : 0; }

  private:
    void Release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace platform
