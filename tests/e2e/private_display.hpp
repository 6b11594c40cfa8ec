#pragma once

#include "framework/core/result.hpp"
#include "test_page.hpp"

#include <memory>
#include <string>
#include <sys/types.h>

namespace kestrune::testing {

// An X server of the test's own (Xvfb), named by DISPLAY while the object lives, so that the
// windows of the tests that run beside it cannot take the keyboard focus from its program.
class PrivateDisplay {
public:
    static aerie::Result<std::unique_ptr<PrivateDisplay>> start();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const std::string& name() const { return name_; }

private:
    PrivateDisplay(pid_t pid, std::string name)
        : pid_(pid), name_(std::move(name)), display_("DISPLAY", name_) {}
    pid_t pid_;
    std::string name_;
    ScopedEnv display_;
};

} // namespace kestrune::testing
