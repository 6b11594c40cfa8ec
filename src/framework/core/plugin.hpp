#pragma once

#include "framework/core/invocation.hpp"

#include <string>
#include <string_view>

namespace aerie {

struct ApplicationContext;

// A framework plugin: serves the page's calls "plugin:<name>|<command>" once the access
// check has let them through, and may add a page script after the core API.
class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;

    // Called once when the application is built.
    virtual void initialize(const ApplicationHandle&, const ApplicationContext&) {}

    // Serves `command`. The call must be answered exactly once, here or from a task.
    virtual void invoke(std::string_view command, CommandInvocation call) = 0;
};

} // namespace aerie
