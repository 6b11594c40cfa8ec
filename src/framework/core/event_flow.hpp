#pragma once

#include "framework/core/application_handle.hpp"
#include "framework/core/flow_account.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

namespace aerie {

// An ordered stream of events from one producer, paced by the pages that take them: the
// window host sends a flow's events to a page only as fast as the page takes them (a listener
// that answers with a promise takes its event once the promise settles), and `emit` waits
// while the flow's bytes not yet taken reach the bound, so a producer faster than the page
// waits instead of piling up memory. The events of other flows, and those emitted without a
// flow, never wait behind it. Copies share the flow.
class EventFlow {
public:
    struct Limits {
        std::size_t outstanding_bytes = std::size_t{512} << 10;
    };

    explicit EventFlow(ApplicationHandle app) : EventFlow(std::move(app), Limits{}) {}
    EventFlow(ApplicationHandle app, Limits limits)
        : app_(std::move(app)), account_(std::make_shared<FlowAccount>(limits.outstanding_bytes)) {}

    // Emits `event` with `payload` once the flow has room; fails without emitting once the
    // flow is closed, also when the close comes while it waits.
    Status emit(std::string_view event, const OrderedJson& payload) const {
        if (!account_->wait_for_room())
            return error("the event flow is closed");
        return app_.emit_in_flow(event, payload, account_);
    }

    // Ends the flow: an emit that waits returns, later ones fail, and the window host drops
    // the flow's events that it has not yet sent.
    void close() const { account_->close(); }

private:
    ApplicationHandle app_;
    std::shared_ptr<FlowAccount> account_;
};

} // namespace aerie
