// Terminal output batching: however the output is split into reads and flushes, every event's
// text is valid UTF-8, and output that is valid UTF-8 comes out whole and unchanged.
#include "platform/utf8.hpp"
#include "property.hpp"
#include "terminal/output_batch.hpp"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using kestrune::platform::is_valid_utf8;
using kestrune::platform::utf8_lossy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    kestrune::terminal::OutputBatch batch;
    std::string output, emitted;
    while (input.remaining_bytes() > 0) {
        // One read of the pseudo-terminal, then perhaps a pause that flushes the batch.
        auto length = input.ConsumeIntegralInRange<std::size_t>(1, 16384);
        bool flush = input.ConsumeBool();
        std::string chunk = input.ConsumeBytesAsString(length);
        output += chunk;
        bool due = batch.append(chunk);
        if (flush || due) {
            std::string text = batch.take_text();
            FUZZ_PROPERTY(is_valid_utf8(text));
            emitted += text;
        }
    }
    std::string last = batch.take_text();
    FUZZ_PROPERTY(is_valid_utf8(last));
    emitted += last;

    if (is_valid_utf8(output)) {
        // Only the first bytes of a character cut off by the end may still be held.
        FUZZ_PROPERTY(output.starts_with(emitted) && output.size() - emitted.size() <= 3);
        FUZZ_PROPERTY(batch.empty() == (emitted == output));
    } else {
        FUZZ_PROPERTY(emitted.size() <= 3 * output.size());
    }
    // One batch of the whole output emits the lossy text, less a cut-off character at its end.
    kestrune::terminal::OutputBatch whole;
    (void)whole.append(output);
    std::string whole_text = whole.take_text();
    FUZZ_PROPERTY(utf8_lossy(output).starts_with(whole_text));
    return 0;
}
