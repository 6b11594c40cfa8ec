#pragma once

#include "framework/core/context.hpp"
#include "framework/core/result.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kestrune {

// The full name of the thread that builds the application context. The system shows only the
// first 15 bytes of a thread's name.
std::string context_thread_name();

inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
// Fails with "unable to create thread with 8MiB stack: <cause>" when the thread cannot start,
// or with the context builder's own message.
aerie::Result<aerie::ApplicationContext>
build_context_on_thread(std::shared_ptr<const aerie::AssetProvider> assets);

} // namespace kestrune
