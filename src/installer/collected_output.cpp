/*
 * Collects a child's output bytes into one growing page buffer and decodes them to text on demand.
 * append copies each piece right after the bytes already held. text() looks for invalid UTF-8
 * until a repaired copy exists, makes that copy the first time it finds any, reuses it afterwards,
 * and returns a trimmed view of whichever bytes are current.
 */
#include "installer/collected_output.hpp"

#include "platform/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace kestrune::installer {

bool CollectedOutput::append(std::string_view piece) {
    if (piece.empty())
        return true;
    const std::size_t needed = used_ + piece.size();
    if (!pages_) {
        // The first allocation is at least 1 << 16 bytes, so a 10-byte first piece still gets
        // 65536 bytes and later small pieces need no growth.
        pages_ = platform::PageBuffer::allocate(std::max<std::size_t>(needed, 1 << 16));
        if (!pages_)
            return false;
    } else if (needed > pages_->size() && !pages_->grow_to(std::max(needed, pages_->size() * 2))) {
        return false;
    }
    std::memcpy(pages_->data() + used_, piece.data(), piece.size());
    used_ = needed;
    return true;
}

std::string_view CollectedOutput::bytes() const {
    return pages_ ? std::string_view(pages_->data(), used_) : std::string_view();
}

std::string_view CollectedOutput::text() {
    if (!repaired_ && platform::first_utf8_error(bytes()))
        repaired_ = platform::utf8_lossy(bytes());
    return platform::trim_unicode(repaired_ ? std::string_view(*repaired_) : bytes());
}

} // namespace kestrune::installer
