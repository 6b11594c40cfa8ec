#include "platform/page_buffer.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using kestrune::platform::PageBuffer;

// A buffer large enough to hold whole huge pages grows in place or moves, its bytes kept.
TEST(PageBuffer, ALargeBufferGrowsKeepingItsBytes) {
    const std::size_t size = (std::size_t{5} << 20) + 1;
    auto buffer = PageBuffer::allocate(size);
    ASSERT_TRUE(buffer.has_value());
    for (std::size_t i = 0; i < size; ++i)
        buffer->data()[i] = static_cast<char>(i % 251);
    ASSERT_TRUE(buffer->grow_to(2 * size));
    EXPECT_EQ(buffer->size(), 2 * size);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i)
        kept += buffer->data()[i] == static_cast<char>(i % 251);
    EXPECT_EQ(kept, size);
    buffer->shrink_to(3);
    EXPECT_EQ(buffer->size(), 3u);
}

} // namespace
