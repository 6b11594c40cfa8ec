#pragma once

#include "framework/core/invocation.hpp"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GBytes GBytes;

namespace aerie::gtk {

// A body handed to the web view without copying it: the bytes move into the response.
GBytes* bytes_taking(std::string&& body);
GBytes* bytes_taking(std::vector<std::uint8_t>&& body);

// Finishes `request` with a status, a media type, extra headers and `body` (taken over).
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    const Headers& headers, GBytes* body);

} // namespace aerie::gtk
