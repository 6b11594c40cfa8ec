#pragma once

#include "framework/core/result.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace kestrune::testing {

// The program started as a user starts it (no WebDriver), its output going to `log`. Ended
// with SIGKILL, and reaped, if it still runs when the object goes.
class StartedProgram {
public:
    static aerie::Result<std::unique_ptr<StartedProgram>>
    start(const std::filesystem::path& program, const std::filesystem::path& log);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Its exit status once it has ended within `timeout`.
    std::optional<int> wait_for_exit(std::chrono::seconds timeout);

private:
    explicit StartedProgram(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    std::optional<int> status_;
};

} // namespace kestrune::testing
