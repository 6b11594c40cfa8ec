#pragma once

#include <libsecret/secret.h>

namespace kestrune::platform {

// The keyring schema of the application's credentials: attributes "service" and "account".
const SecretSchema* credential_schema();

} // namespace kestrune::platform
