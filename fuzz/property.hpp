#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the run as a finding when a property of the target does not hold.
#define FUZZ_PROPERTY(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__,             \
                         #condition);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
