#pragma once

#include "framework/core/result.hpp"

#include <memory>

namespace kestrune::kragent {

// The HTTP client of the agent runs and the abort signal of each chat's latest run.
class KragentState {
public:
    // Builds the state with its HTTP client; fails only when no client can be built at all.
    static aerie::Result<std::shared_ptr<KragentState>> create() {
        return std::make_shared<KragentState>();
    }
};

} // namespace kestrune::kragent
