#include "framework/core/call_guard.hpp"

#include <cstdio>
#include <exception>
#include <string>

namespace aerie {
namespace {

std::string escaped_text() {
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "an unknown exception";
    }
}

} // namespace

void answer_escaped_exceptions(const Resolver& call, const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (...) {
        try {
            std::string text = "the command failed unexpectedly: " + escaped_text();
            std::fprintf(stderr, "aerie: %s\n", text.c_str());
            call.resolve(InvokeAnswer::failure(text));
        } catch (...) {
            // Nothing is left to report with; the call's last resolver still answers it.
        }
    }
}

} // namespace aerie
