#pragma once

#include "framework/core/invocation.hpp"

#include <array>
#include <string_view>

namespace kestrune {

// The application's invoke handler: finds the command by its exact name and starts its work as
// a task of its own; arguments it refuses are answered at once, without a task. Answers whether
// the name is one of the application's commands.
bool invoke_dispatch(aerie::CommandInvocation call);

// The application's command names, in dispatch order.
extern const std::array<std::string_view, 31> command_names;

} // namespace kestrune
