#pragma once

#include "framework/core/resolver.hpp"

#include <functional>

namespace aerie {

// Runs `body`; an exception that escapes it is written to the error stream and answers `call`
// (when there is one and `body` has not answered it) with its text, in place of ending the
// program. Every task and every call on the main thread runs inside this guard.
void answer_escaped_exceptions(const Resolver& call, const std::function<void()>& body) noexcept;

} // namespace aerie
