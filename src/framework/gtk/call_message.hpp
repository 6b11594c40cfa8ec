#pragma once

#include "framework/core/result.hpp"
#include "framework/gtk/invoke_request.hpp"

#include <cstdint>

typedef struct _GVariant GVariant;

namespace aerie::gtk {

// A call as the extension sent it.
struct IncomingCall {
    std::uint64_t document = 0;
    InvokeRequest request;
};

// Reads a call from the parameters of its message and, when its payload came in a memfd, that
// descriptor (-1 when it has none). A payload comes either inside the message or in the memfd,
// never in both, and a memfd is sealed and within the call payload limit; anything else is
// refused with the error text the page receives, without reading the memfd.
Result<IncomingCall> read_call(GVariant* params, int payload_fd);

} // namespace aerie::gtk
