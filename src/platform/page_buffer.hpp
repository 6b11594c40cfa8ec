#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/mman.h>
#include <utility>

namespace kestrune::platform {

constexpr std::size_t huge_page_size = std::size_t{2} << 20;

// Fresh memory costs a page fault for every 4 KiB it is first written in; memory advised for
// huge pages takes one for every 2 MiB. The advice covers the whole huge pages inside the range.
inline void advise_huge_pages(void* at, std::size_t length) {
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t from = (start + huge_page_size - 1) & ~(huge_page_size - 1);
    const std::uintptr_t to = (start + length) & ~(huge_page_size - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// A large buffer of its own pages, taken from the system and advised for huge pages, for
// bytes that are written once and read once.
class PageBuffer {
public:
    // A buffer of `size` bytes; nothing when the system has no memory for it.
    static std::optional<PageBuffer> allocate(std::size_t size) {
        const std::size_t mapped = size == 0 ? 1 : size;
        void* at =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            return std::nullopt;
        advise_whole(at, mapped);
        return PageBuffer(static_cast<char*>(at), mapped, size);
    }

    PageBuffer(PageBuffer&& other) noexcept
        : at_(std::exchange(other.at_, nullptr)), mapped_(other.mapped_), size_(other.size_) {}
    PageBuffer& operator=(PageBuffer&& other) noexcept {
        std::swap(at_, other.at_);
        std::swap(mapped_, other.mapped_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~PageBuffer() {
        if (at_)
            munmap(at_, mapped_);
    }

    char* data() const { return at_; }
    std::size_t size() const { return size_; }
    // Keeps only the first `size` bytes (no more than it holds).
    void shrink_to(std::size_t size) { size_ = size < size_ ? size : size_; }
    // Holds `size` bytes, the first ones kept (the buffer may move); false without memory.
    bool grow_to(std::size_t size) {
        if (size <= mapped_) {
            size_ = size;
            return true;
        }
        void* moved = mremap(at_, mapped_, size, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            return false;
        at_ = static_cast<char*>(moved);
        mapped_ = size_ = size;
        advise_whole(at_, size);
        return true;
    }

private:
    // The advice is given to the whole mapping, so that it stays one mapping of the system's,
    // which is what `mremap` can grow (advice to a part of it would split it).
    static void advise_whole(void* at, std::size_t length) { madvise(at, length, MADV_HUGEPAGE); }

    PageBuffer(char* at, std::size_t mapped, std::size_t size)
        : at_(at), mapped_(mapped), size_(size) {}

    char* at_;
    std::size_t mapped_;
    std::size_t size_;
};

} // namespace kestrune::platform
