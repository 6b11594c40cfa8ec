#include "fs_bridge/file_reading.hpp"

#include "framework/core/command_results.hpp"
#include "fs_bridge/base64.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <vector>

namespace kestrune::fs_bridge {
namespace {

using platform::last_os_error_text;
using platform::os_error_text;

// Files smaller than this are read whole before they are answered; larger ones are read as
// their answer is written.
constexpr std::size_t read_as_answered = std::size_t{1} << 20;

// The memory a larger file is read through, a piece at a time.
constexpr std::size_t read_piece = std::size_t{1} << 20;

std::string utf8_error_text(const platform::Utf8Error& fault) {
    if (fault.invalid_length)
        return "invalid utf-8 sequence of " + std::to_string(*fault.invalid_length) +
               " bytes from index " + std::to_string(fault.offset);
    return "incomplete utf-8 byte sequence from index " + std::to_string(fault.offset);
}

// A file larger than the machine's memory and swap together can never be held; such a read is
// refused as the system refuses the allocation, before any of it is tried.
bool fits_in_memory(std::uint64_t bytes) {
    struct sysinfo machine;
    if (sysinfo(&machine) != 0)
        return true;
    std::uint64_t total =
        (static_cast<std::uint64_t>(machine.totalram) + machine.totalswap) * machine.mem_unit;
    return bytes < total;
}

// Reads to the end into a buffer one byte larger than the size the file had when opened, so
// that the end shows without a second buffer; a file that has grown since is read on into a
// buffer of twice the size. The error is the I/O error text, or the allocation error's.
aerie::Result<platform::PageBuffer> read_all(int fd, std::size_t expected) {
    auto bytes = platform::PageBuffer::allocate(expected + 1);
    if (!bytes)
        return aerie::error(os_error_text(ENOMEM));
    std::size_t held = 0;
    for (;;) {
        if (held == bytes->size() && !bytes->grow_to(bytes->size() * 2))
            return aerie::error(os_error_text(ENOMEM));
        ssize_t n = pread(fd, bytes->data() + held, bytes->size() - held, static_cast<off_t>(held));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return aerie::error(last_os_error_text());
        }
        if (n == 0) {
            bytes->shrink_to(held);
            return std::move(*bytes);
        }
        held += static_cast<std::size_t>(n);
    }
}

aerie::Result<platform::PageBuffer> checked_text(aerie::Result<platform::PageBuffer> bytes) {
    if (!bytes)
        return bytes;
    if (auto fault = platform::first_utf8_error({bytes->data(), bytes->size()}))
        return aerie::error(utf8_error_text(*fault));
    return bytes;
}

// A regular file opened to be read whole, and its size when opened.
struct FileToRead {
    platform::UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens a file to be read whole: a regular file, also through links. A folder is the system's
// refusal to read it; anything else (a pipe, a socket, a device) may never end or never answer,
// and is refused before it is opened. So is a file that could never be held.
aerie::Result<FileToRead> open_whole_file(const std::string& file_path) {
    struct stat info;
    auto refusal = [&]() -> aerie::Error {
        if (S_ISDIR(info.st_mode))
            return aerie::error(os_error_text(EISDIR));
        return aerie::error("Not a regular file: " + file_path);
    };
    if (stat(file_path.c_str(), &info) != 0)
        return aerie::error("File does not exist: " + file_path);
    if (!S_ISREG(info.st_mode))
        return refusal();
    // Without blocking, in case something else stands at the path by the time it is opened.
    platform::UniqueFd file(open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file)
        return aerie::error(last_os_error_text());
    if (fstat(file.get(), &info) != 0)
        return aerie::error(last_os_error_text());
    if (!S_ISREG(info.st_mode))
        return refusal();
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (!fits_in_memory(size))
        return aerie::error(os_error_text(ENOMEM));
    return FileToRead{std::move(file), size};
}

// A large file read as its answer is written: each piece of the answer is read into it (text)
// or into memory kept for the next piece and encoded into it (Base64).
class FileAnswerWriter {
public:
    FileAnswerWriter(FileToRead file, ContentEncoding encoding)
        : file_(std::move(file)), encoding_(encoding) {}

    std::size_t length() const {
        return encoding_ == ContentEncoding::base64 ? base64_length(file_.size) : file_.size;
    }

    bool write(std::size_t offset, std::span<char> into) {
        if (offset == 0) {
            checker_ = {};
            fault_ = Fault::none;
        }
        if (encoding_ == ContentEncoding::base64)
            write_base64(offset, into);
        else if (read_exactly(offset, into.data(), into.size()))
            check_text({into.data(), into.size()});
        if (fault_ == Fault::none && offset + into.size() == length())
            check_the_end();
        return fault_ == Fault::none;
    }

    aerie::InvokeAnswer instead() {
        switch (fault_) {
        case Fault::text:
            // A read error further on is what a whole read would have answered.
            if (auto rest = read_to_the_end(); !rest)
                return aerie::invoke_error_from_string(rest.error());
            [[fallthrough]];
        case Fault::read:
            return aerie::invoke_error_from_string(error_);
        case Fault::none:
        case Fault::changed:
            break;
        }
        auto whole = read_all(file_.fd.get(), static_cast<std::size_t>(file_.size));
        return file_content_answer(encoding_ == ContentEncoding::base64
                                       ? std::move(whole)
                                       : checked_text(std::move(whole)),
                                   encoding_);
    }

private:
    enum class Fault { none, read, text, changed };

    // Reads the file's bytes from `offset`; false (and the fault noted) when they are not there.
    bool read_exactly(std::size_t offset, char* into, std::size_t length) {
        while (length > 0) {
            ssize_t n = pread(file_.fd.get(), into, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fault_ = Fault::read;
                error_ = last_os_error_text();
                return false;
            }
            if (n == 0) {
                fault_ = Fault::changed;
                return false;
            }
            into += n;
            offset += static_cast<std::size_t>(n);
            length -= static_cast<std::size_t>(n);
        }
        read_up_to_ = offset;
        return true;
    }

    void check_text(std::string_view piece) {
        if (auto fault = checker_.check(piece)) {
            fault_ = Fault::text;
            error_ = utf8_error_text(*fault);
        }
    }

    // The groups of three bytes behind the piece's characters, read and encoded into it.
    void write_base64(std::size_t offset, std::span<char> into) {
        const std::size_t first_group = offset / 4;
        const std::size_t end_group = (offset + into.size() + 3) / 4;
        const std::size_t from = first_group * 3;
        const std::size_t to = std::min<std::size_t>(file_.size, end_group * 3);
        bytes_.resize(to - from);
        if (read_exactly(from, bytes_.data(), bytes_.size()))
            base64_encode_part({bytes_.data(), bytes_.size()}, offset - first_group * 4, into);
    }

    // After the last piece: the file ends where it ended when it was opened.
    void check_the_end() {
        char beyond;
        ssize_t n;
        do
            n = pread(file_.fd.get(), &beyond, 1, static_cast<off_t>(file_.size));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            fault_ = Fault::read;
            error_ = last_os_error_text();
        } else if (n > 0) {
            fault_ = Fault::changed;
        } else if (encoding_ == ContentEncoding::utf8_text) {
            if (auto fault = checker_.finish()) {
                fault_ = Fault::text;
                error_ = utf8_error_text(*fault);
            }
        }
    }

    // Reads on from where the text failed to the file's end, for a read error there.
    aerie::Status read_to_the_end() {
        bytes_.resize(read_piece);
        for (std::uint64_t offset = read_up_to_;;) {
            ssize_t n =
                pread(file_.fd.get(), bytes_.data(), bytes_.size(), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return aerie::error(last_os_error_text());
            if (n == 0)
                return aerie::success();
            offset += static_cast<std::uint64_t>(n);
        }
    }

    FileToRead file_;
    ContentEncoding encoding_;
    std::vector<char> bytes_;
    std::uint64_t read_up_to_ = 0;
    platform::Utf8Checker checker_;
    Fault fault_ = Fault::none;
    std::string error_;
};

} // namespace

aerie::Result<platform::PageBuffer> read_file_bytes(const std::string& file_path) {
    auto file = open_whole_file(file_path);
    if (!file)
        return std::move(file).take_error();
    return read_all(file->fd.get(), static_cast<std::size_t>(file->size));
}

aerie::Result<platform::PageBuffer> read_text_file(const std::string& file_path) {
    return checked_text(read_file_bytes(file_path));
}

aerie::InvokeAnswer file_content_answer(aerie::Result<platform::PageBuffer> content,
                                        ContentEncoding encoding) {
    if (!content)
        return aerie::invoke_error_from_string(content.error());
    auto held = std::make_shared<const platform::PageBuffer>(std::move(*content));
    const std::string_view bytes(held->data(), held->size());
    if (encoding == ContentEncoding::base64)
        return aerie::InvokeAnswer::success_text(
            aerie::BodyWriter{base64_length(bytes.size()),
                              [held, bytes](std::size_t offset, std::span<char> into) {
                                  base64_encode_part(bytes, offset, into);
                                  return true;
                              },
                              {}});
    return aerie::InvokeAnswer::success_text(
        aerie::BodyWriter{bytes.size(),
                          [held, bytes](std::size_t offset, std::span<char> into) {
                              std::copy_n(bytes.data() + offset, into.size(), into.data());
                              return true;
                          },
                          {}});
}

aerie::InvokeAnswer read_file_answer(const std::string& file_path, ContentEncoding encoding) {
    auto file = open_whole_file(file_path);
    if (!file)
        return aerie::invoke_error_from_string(file.error());
    if (file->size < read_as_answered) {
        auto whole = read_all(file->fd.get(), static_cast<std::size_t>(file->size));
        return file_content_answer(
            encoding == ContentEncoding::base64 ? std::move(whole) : checked_text(std::move(whole)),
            encoding);
    }
    auto writer = std::make_shared<FileAnswerWriter>(std::move(*file), encoding);
    return aerie::InvokeAnswer::success_text(aerie::BodyWriter{
        writer->length(),
        [writer](std::size_t offset, std::span<char> into) { return writer->write(offset, into); },
        [writer] { return writer->instead(); }});
}

} // namespace kestrune::fs_bridge
