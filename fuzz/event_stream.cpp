// The event-stream reader: however the stream is split into pieces, the same events come out
// and the same failure ends it; every event's data is valid UTF-8.
#include "kragent/event_stream_reader.hpp"
#include "platform/utf8.hpp"
#include "property.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrune::kragent::EventStreamReader;

// A small limit, so that streams the fuzzer makes reach it.
constexpr std::size_t event_limit = 256;

struct Outcome {
    std::deque<std::string> events;
    // The failure that ended the stream: of a piece, or of its end.
    std::optional<std::string> failure;
};

Outcome read_in_pieces(std::string_view stream, const std::vector<std::size_t>& cuts) {
    EventStreamReader reader(event_limit);
    Outcome outcome;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        auto fed = reader.feed(stream.substr(at, cut - at), outcome.events);
        at = cut;
        if (!fed) {
            outcome.failure = fed.error();
            return outcome;
        }
    }
    if (auto finished = reader.finish(); !finished)
        outcome.failure = finished.error();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    auto pieces = input.ConsumeIntegralInRange<std::size_t>(1, 16);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < pieces; ++i)
        cuts.push_back(input.ConsumeIntegral<std::uint16_t>());
    std::string stream = input.ConsumeRemainingBytesAsString();
    for (auto& cut : cuts)
        cut = stream.empty() ? 0 : cut % (stream.size() + 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(stream.size());

    Outcome whole = read_in_pieces(stream, {stream.size()});
    Outcome split = read_in_pieces(stream, cuts);
    FUZZ_PROPERTY(split.events == whole.events);
    FUZZ_PROPERTY(split.failure == whole.failure);
    for (const auto& event : whole.events)
        FUZZ_PROPERTY(kestrune::platform::is_valid_utf8(event) && event.size() <= event_limit);
    if (!whole.failure)
        FUZZ_PROPERTY(kestrune::platform::is_valid_utf8(stream));
    return 0;
}
