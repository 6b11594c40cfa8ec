// Throughput of the event-stream reader and of the reader with the event mapping, for a stream
// of small message deltas, against a plain line count of the same bytes as the reference.
#include "framework/core/json_reader.hpp"
#include "kragent/agent_events.hpp"
#include "kragent/event_stream_reader.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace {

using namespace kestrune::kragent;

constexpr std::size_t events_per_stream = 2000;
// The HTTP library hands over the answer in pieces of up to this size.
constexpr std::size_t chunk_size = 16 * 1024;

const std::string& delta_stream() {
    static const std::string stream = [] {
        std::string s;
        for (std::size_t i = 0; i < events_per_stream; ++i)
            s += "data: {\"event\":\"message.delta\",\"delta\":\"tok" + std::to_string(i % 10) +
                 " \"}\n\n";
        return s;
    }();
    return stream;
}

template <class Chunk> void for_each_chunk(std::string_view stream, Chunk take) {
    for (std::size_t at = 0; at < stream.size(); at += chunk_size)
        take(stream.substr(at, std::min(chunk_size, stream.size() - at)));
}

void report(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events_per_stream));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * delta_stream().size()));
}

// The reference: finding the line ends of the same bytes, with nothing else done.
void BM_LineEndsReference(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t lines = 0;
        for_each_chunk(delta_stream(), [&](std::string_view chunk) {
            for (const char* p = chunk.data(); (p = static_cast<const char*>(std::memchr(
                                                    p, '\n', chunk.data() + chunk.size() - p)));
                 ++p)
                ++lines;
        });
        benchmark::DoNotOptimize(lines);
    }
    report(state);
}
BENCHMARK(BM_LineEndsReference);

void BM_ReadEventStream(benchmark::State& state) {
    std::deque<std::string> events;
    for (auto _ : state) {
        EventStreamReader reader;
        for_each_chunk(delta_stream(), [&](std::string_view chunk) {
            (void)reader.feed(chunk, events);
            events.clear();
        });
        (void)reader.finish();
    }
    report(state);
}
BENCHMARK(BM_ReadEventStream);

// What a run does with each event: read it, parse its data and map it to a page event.
void BM_ReadParseAndMapDeltas(benchmark::State& state) {
    const RunIdentity run{"chat-1", "r1"};
    std::deque<std::string> events;
    for (auto _ : state) {
        EventStreamReader reader;
        std::string full_message;
        for_each_chunk(delta_stream(), [&](std::string_view chunk) {
            (void)reader.feed(chunk, events);
            for (const auto& data : events) {
                auto message = aerie::read_json(data);
                benchmark::DoNotOptimize(map_agent_message(*message, run, full_message));
            }
            events.clear();
        });
    }
    report(state);
}
BENCHMARK(BM_ReadParseAndMapDeltas);

} // namespace
