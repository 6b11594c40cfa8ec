#pragma once

#include "framework/core/result.hpp"
#include "platform/pty_child.hpp"
#include "platform/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Pseudo-terminals: a master side that the program holds and a slave side that becomes a
// shell's controlling terminal. Every descriptor is opened close-on-exec.
namespace kestrune::platform {

struct PtySize {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
};

// Shared by a master and everything taken from it: once the master hangs up, readers report
// the end of the stream and writers fail, even while they wait in another thread.
class PtyHangup;

// Reads the terminal's output (what its programs write). Owns its own descriptor, so it can
// live on another thread and outlast the master.
class PtyReader {
public:
    explicit PtyReader(UniqueFd fd, std::shared_ptr<PtyHangup> hangup);
    PtyReader(PtyReader&&) noexcept = default;
    PtyReader& operator=(PtyReader&&) noexcept = default;
    ~PtyReader();

    // Blocks until output comes. 0 is the end of the stream: the master hung up. Fails with
    // the I/O error text, as when every holder of the slave side has closed it.
    aerie::Result<std::size_t> read(std::span<char> buffer);

private:
    UniqueFd fd_;
    std::shared_ptr<PtyHangup> hangup_;
};

// Writes the terminal's input (what its programs read as keystrokes). A descriptor write has
// no buffer of its own, so every byte written has reached the terminal when `write_all`
// returns.
class PtyWriter {
public:
    explicit PtyWriter(UniqueFd fd, std::shared_ptr<PtyHangup> hangup);
    PtyWriter(PtyWriter&&) noexcept = default;
    PtyWriter& operator=(PtyWriter&&) noexcept = default;
    ~PtyWriter();

    // Writes as much of `bytes` as the terminal takes, waiting while it takes nothing, and
    // answers how much that was (at least one byte, unless `bytes` is empty). Fails with the
    // I/O error text, and at once with "Input/output error" once the master has hung up or
    // every holder of the slave side has closed it (the shell has ended), even for empty
    // `bytes`, since nothing would ever read the input.
    aerie::Result<std::size_t> write_some(std::string_view bytes);
    // Writes every byte of `bytes`, failing as `write_some` does.
    aerie::Status write_all(std::string_view bytes);

private:
    UniqueFd fd_;
    std::shared_ptr<PtyHangup> hangup_;
};

class PtyMaster {
public:
    explicit PtyMaster(UniqueFd fd, std::shared_ptr<PtyHangup> hangup);
    PtyMaster(PtyMaster&&) noexcept = default;
    PtyMaster& operator=(PtyMaster&&) = delete;
    // Hangs up.
    ~PtyMaster();

    // Sets the terminal's size; its foreground programs are told of the change.
    aerie::Status resize(PtySize size);
    // A reader of its own for the output.
    aerie::Result<PtyReader> open_reader();
    // The input writer; there is one, so a second claim fails.
    aerie::Result<PtyWriter> claim_writer();
    // Closes the master and wakes every reader and writer taken from it.
    void hang_up();

private:
    UniqueFd fd_;
    std::shared_ptr<PtyHangup> hangup_;
    bool writer_claimed_ = false;
};

// A program to start on the slave side.
struct PtyProgram {
    // The program's file, used as it stands (no PATH search).
    std::filesystem::path path;
    std::vector<std::string> argv;
    // Unset: the program's current folder.
    std::optional<std::filesystem::path> working_dir;
    // The whole environment, as "NAME=value".
    std::vector<std::string> environment;
};

class PtySlave {
public:
    PtySlave(UniqueFd fd, std::string device_path);

    // Starts `program` as the leader of a new session with this terminal as its controlling
    // terminal and as its standard input, output and error. No other descriptor is passed
    // on. Fails with the I/O error text of the start.
    aerie::Result<PtyChild> start_process(const PtyProgram& program) const;

private:
    UniqueFd fd_;
    std::string device_path_;
};

struct PtyPair {
    PtyMaster master;
    PtySlave slave;
};

// A new pseudo-terminal of `size`, its master non-blocking.
aerie::Result<PtyPair> open_pty_pair(PtySize size);

} // namespace kestrune::platform
