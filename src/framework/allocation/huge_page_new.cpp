// The process's operator new and delete: malloc and free, as the library's own, except that a
// block of a huge page or more is advised for huge pages before it is first written. A large
// answer or event is built in such blocks; in fresh memory each 4 KiB page costs a fault the
// first time it is written, where a huge page costs one fault for 2 MiB.
#include "platform/page_buffer.hpp"

#include <cstdlib>
#include <new>

namespace {

void* allocate(std::size_t size) {
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) {
            if (size >= kestrune::platform::huge_page_size)
                kestrune::platform::advise_huge_pages(block, size);
            return block;
        }
        const std::new_handler on_no_memory = std::get_new_handler();
        if (!on_no_memory)
            throw std::bad_alloc();
        on_no_memory();
    }
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
