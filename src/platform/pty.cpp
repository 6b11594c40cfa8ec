/*
 * Opens pseudo-terminals and moves bytes through their master side. `open_pty_pair` makes the
 * master non-blocking and ties it to a shared `PtyHangup`. Readers and writers get their own
 * duplicates of the master descriptor, which share its non-blocking mode. They wait in poll on
 * both their descriptor and the hang-up's eventfd, and `PtyMaster::hang_up` wakes them all by
 * signalling it. `PtySlave::start_process` starts a program in a new session on the slave device.
 */
#include "platform/pty.hpp"

#include "platform/os_error.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace kestrune::platform {

class PtyHangup {
public:
    explicit PtyHangup(UniqueFd event) : event_(std::move(event)) {}

    void signal() {
        // The exchange lets only the first call write; setting the flag before the write means a
        // waiter woken by the eventfd already sees `hung_up()` as true.
        if (hung_up_.exchange(true))
            return;
        std::uint64_t one = 1;
        // The counter only ever goes up from 0, so this write cannot fail or block.
        [[maybe_unused]] auto written = ::write(event_.get(), &one, sizeof one);
    }

    bool hung_up() const { return hung_up_.load(); }

    // Waits until `fd` reports one of `events`, an error or a hang-up of its peer, and
    // answers what it reports; answers 0 once the master hangs up.
    short wait_ready(int fd, short events) const {
        // The eventfd is never read back, so once signalled it stays readable and every later poll
        // returns at once; the loop's test then ends the wait.
        pollfd fds[2] = {{fd, events, 0}, {event_.get(), POLLIN, 0}};
        while (!hung_up()) {
            // A failed poll answers `events` as if the descriptor were ready, so the caller simply
            // retries its own read or write.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return events;
            if (fds[0].revents != 0)
                return hung_up() ? 0 : fds[0].revents;
        }
        return 0;
    }

private:
    UniqueFd event_;
    std::atomic<bool> hung_up_{false};
};

namespace {

aerie::Result<UniqueFd> duplicate(int fd) {
    // F_DUPFD_CLOEXEC keeps the copy close-on-exec, as every descriptor here is.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return aerie::error(last_os_error_text());
    return UniqueFd(copy);
}

// Whether every holder of the slave side has closed it: the master then reports a hang-up,
// though it still takes input into the terminal's buffer, where nothing will ever read it.
bool slave_side_closed(int master_fd) {
    pollfd state{master_fd, 0, 0};
    // With no events asked for, poll still reports POLLHUP, and a timeout of 0 makes this a check
    // that never waits.
    return ::poll(&state, 1, 0) > 0 && (state.revents & POLLHUP);
}

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    // posix_spawn needs the array to end with a null pointer; the pointers stay valid only while
    // `texts` is alive and unchanged.
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

PtyReader::PtyReader(UniqueFd fd, std::shared_ptr<PtyHangup> hangup)
    : fd_(std::move(fd)), hangup_(std::move(hangup)) {}

PtyReader::~PtyReader() = default;

aerie::Result<std::size_t> PtyReader::read(std::span<char> buffer) {
    for (;;) {
        if (hangup_->hung_up())
            return std::size_t{0};
        ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        // The descriptor is non-blocking, so EAGAIN only means there is no output yet; any other
        // error is returned as its text.
        if (errno != EAGAIN)
            return aerie::error(last_os_error_text());
        // After a hang-up of the slave side the next read reports it.
        if (hangup_->wait_ready(fd_.get(), POLLIN) == 0)
            return std::size_t{0};
    }
}

PtyWriter::PtyWriter(UniqueFd fd, std::shared_ptr<PtyHangup> hangup)
    : fd_(std::move(fd)), hangup_(std::move(hangup)) {}

PtyWriter::~PtyWriter() = default;

aerie::Result<std::size_t> PtyWriter::write_some(std::string_view bytes) {
    for (;;) {
        // Both are checked before every attempt, even for empty `bytes`, so writing to a terminal
        // whose shell has ended fails instead of filling a buffer no one reads.
        if (hangup_->hung_up() || slave_side_closed(fd_.get()))
            return aerie::error(os_error_text(EIO));
        if (bytes.empty())
            return std::size_t{0};
        ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        // A return of 0 is treated like EAGAIN: the code below waits for room.
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return aerie::error(last_os_error_text());
        // Once every holder of the slave side has closed it, input can never drain.
        if (!(hangup_->wait_ready(fd_.get(), POLLOUT) & POLLOUT))
            return aerie::error(os_error_text(EIO));
    }
}

aerie::Status PtyWriter::write_all(std::string_view bytes) {
    // Each successful `write_some` takes at least one byte, so the loop always advances; on
    // failure, the bytes already written stay written.
    while (!bytes.empty()) {
        auto written = write_some(bytes);
        if (!written)
            return std::move(written).take_error();
        bytes.remove_prefix(*written);
    }
    return aerie::success();
}

PtyMaster::PtyMaster(UniqueFd fd, std::shared_ptr<PtyHangup> hangup)
    : fd_(std::move(fd)), hangup_(std::move(hangup)) {}

PtyMaster::~PtyMaster() {
    hang_up();
}

void PtyMaster::hang_up() {
    // A moved-from master has no hang-up object, so its destructor only resets the empty
    // descriptor.
    if (hangup_)
        hangup_->signal();
    // Readers and writers hold their own duplicates, so closing this descriptor does not end the
    // terminal for them; the signal above is what wakes them.
    fd_.reset();
}

aerie::Status PtyMaster::resize(PtySize size) {
    winsize window{};
    window.ws_row = size.rows;
    window.ws_col = size.cols;
    if (!fd_)
        return aerie::error(os_error_text(EBADF));
    if (::ioctl(fd_.get(), TIOCSWINSZ, &window) != 0)
        return aerie::error(last_os_error_text());
    return aerie::success();
}

aerie::Result<PtyReader> PtyMaster::open_reader() {
    auto fd = duplicate(fd_.get());
    if (!fd)
        return std::move(fd).take_error();
    return PtyReader(std::move(*fd), hangup_);
}

aerie::Result<PtyWriter> PtyMaster::claim_writer() {
    // The flag is set only after the duplicate succeeds, so a claim that failed may be tried
    // again.
    if (writer_claimed_)
        return aerie::error("the writer was already taken");
    auto fd = duplicate(fd_.get());
    if (!fd)
        return std::move(fd).take_error();
    writer_claimed_ = true;
    return PtyWriter(std::move(*fd), hangup_);
}

PtySlave::PtySlave(UniqueFd fd, std::string device_path)
    : fd_(std::move(fd)), device_path_(std::move(device_path)) {}

aerie::Result<PtyChild> PtySlave::start_process(const PtyProgram& program) const {
    SpawnSetup setup;
    // Opening the terminal without O_NOCTTY right after setsid makes it the new session's
    // controlling terminal.
    posix_spawn_file_actions_addopen(&setup.actions, 0, device_path_.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, 0, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, 0, 2);
    // closefrom also closes descriptors opened without close-on-exec, so the program receives only
    // 0, 1 and 2.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (program.working_dir)
        posix_spawn_file_actions_addchdir_np(&setup.actions, program.working_dir->c_str());

    sigset_t all_signals;
    sigfillset(&all_signals);
    // Every signal is reset to its default action and none is blocked in the child, since ignored
    // signals and the signal mask would otherwise carry over from this process through exec.
    posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    auto argv = c_strings(program.argv);
    auto envp = c_strings(program.environment);
    pid_t pid = -1;
    int failure = posix_spawn(&pid, program.path.c_str(), &setup.actions, &setup.attributes,
                              argv.data(), envp.data());
    // posix_spawn returns an error number instead of setting errno, so that number is turned into
    // text directly.
    if (failure != 0)
        return aerie::error(os_error_text(failure));
    return PtyChild::adopt(pid);
}

aerie::Result<PtyPair> open_pty_pair(PtySize size) {
    // O_NOCTTY keeps the new terminal from becoming this process's controlling terminal.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master)
        return aerie::error(last_os_error_text());
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        return aerie::error(last_os_error_text());
    char name[128];
    if (int failure = ::ptsname_r(master.get(), name, sizeof name); failure != 0)
        return aerie::error(os_error_text(failure));
    // This slave descriptor lives on in the PtySlave, so the slave side stays held, and the master
    // reports no hang-up, until the PtySlave is destroyed.
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave)
        return aerie::error(last_os_error_text());

    winsize window{};
    window.ws_row = size.rows;
    window.ws_col = size.cols;
    int flags = ::fcntl(master.get(), F_GETFL);
    if (::ioctl(master.get(), TIOCSWINSZ, &window) != 0 || flags < 0 ||
        ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return aerie::error(last_os_error_text());

    // The counter starts at 0 and never blocks; `PtyHangup::signal` writes to it at most once.
    UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!event)
        return aerie::error(last_os_error_text());
    auto hangup = std::make_shared<PtyHangup>(std::move(event));
    return PtyPair{PtyMaster(std::move(master), std::move(hangup)),
                   PtySlave(std::move(slave), name)};
}

} // namespace kestrune::platform
