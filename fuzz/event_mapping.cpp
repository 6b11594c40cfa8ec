// The agent event mapping, fed what the run task feeds it: each event's data read as JSON.
// The full message only ever grows by the message's delta; an event carries the run's chat
// and the members its kind names, and is written and read back unchanged.
#include "framework/core/json_reader.hpp"
#include "kragent/agent_events.hpp"
#include "property.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace kestrune::kragent;
using aerie::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = aerie::read_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!message)
        return 0;
    const RunIdentity run{"chat-1", "r1"};
    const std::string before = "earlier text ";
    std::string full_message = before;
    auto event = map_agent_message(*message, run, full_message);

    const Json& received = *message;
    auto member = [&](const Json& object, const char* key) {
        return object.is_object() ? object.value(key, Json()) : Json();
    };
    if (!event) {
        FUZZ_PROPERTY(full_message == before);
        return 0;
    }
    FUZZ_PROPERTY(member(received, "event").is_string());
    constexpr std::array names{run_events::message_delta, run_events::step_delta,
                               run_events::step_completed, run_events::subagent_status,
                               run_events::complete};
    FUZZ_PROPERTY(std::find(names.begin(), names.end(), event->name) != names.end());
    const Json& payload = event->payload;
    FUZZ_PROPERTY(member(payload, "chat_id") == run.chat_id &&
                  member(payload, "run_id").is_string());
    if (event->name == run_events::message_delta) {
        Json delta = member(received, "delta");
        FUZZ_PROPERTY(delta.is_string() && full_message == before + delta.get<std::string>());
        FUZZ_PROPERTY(member(payload, "delta") == delta &&
                      member(payload, "fullMessage") == full_message);
    } else {
        FUZZ_PROPERTY(full_message == before);
    }
    if (event->name == run_events::step_delta || event->name == run_events::step_completed)
        FUZZ_PROPERTY(member(payload, "event") == received);

    // What the page receives: the payload written out as the event bus writes it, which reads
    // back as the same value.
    std::string written =
        aerie::to_ordered(payload).dump(-1, ' ', false, Json::error_handler_t::replace);
    FUZZ_PROPERTY(Json::parse(written) == payload);
    return 0;
}
