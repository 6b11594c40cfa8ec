/*
 * Checks that blocks from array new and from std::string's buffer, of two huge pages or more, lie
 * in mappings whose VmFlags include hg, the flag for transparent huge pages. The mapping that
 * holds an address is found in /proc/self/smaps. The test skips itself when the kernel refuses
 * MADV_HUGEPAGE on a probe mapping.
 */
#include "platform/page_buffer.hpp"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

namespace {

using kestrune::platform::huge_page_size;

// The flags ("VmFlags") of this process's mapping that holds `address`.
std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        // Only a mapping's header line parses as hex start, '-', hex end; each header decides
        // whether the VmFlags line that follows belongs to the mapping holding the address.
        if (range >> std::hex >> start >> dash >> end && dash == '-')
            inside = start <= at && at < end;
        else if (inside && line.starts_with("VmFlags:"))
            return line;
    }
    // An address in no listed mapping gives "", which contains no " hg".
    return "";
}

// The first address of a whole huge page inside the block at `block`.
const void* huge_page_inside(const void* block) {
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    // Rounds up to the next multiple of huge_page_size, a mask that only works because the size is
    // a power of two. With 0x200000, the address 0x7f0000100000 becomes 0x7f0000200000.
    return reinterpret_cast<const void*>((at + huge_page_size - 1) & ~(huge_page_size - 1));
}

TEST(HugePageNew, BlocksOfAHugePageOrMoreAreAdvisedForHugePages) {
    void* probe = mmap(nullptr, 2 * huge_page_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    // A kernel without transparent huge pages rejects MADV_HUGEPAGE, so the probe tells whether
    // the check can hold here at all.
    const bool supported = madvise(probe, 2 * huge_page_size, MADV_HUGEPAGE) == 0;
    munmap(probe, 2 * huge_page_size);
    if (!supported)
        GTEST_SKIP() << "this system has no transparent huge pages";

    for (const std::size_t size :
         {2 * huge_page_size, 5 * huge_page_size + 17, 32 * huge_page_size}) {
        SCOPED_TRACE(size);
        const std::unique_ptr<char[]> array(new char[size]);
        EXPECT_NE(mapping_flags(huge_page_inside(array.get())).find(" hg"), std::string::npos);
        const std::string text(size, 'k');
        EXPECT_NE(mapping_flags(huge_page_inside(text.data())).find(" hg"), std::string::npos);
        // Reading the last byte keeps the string in use.
        EXPECT_EQ(text.back(), 'k');
    }
}

} // namespace
