/*
 * Reads a run request from the page's JSON, which may be an object keyed by member names or an
 * array of the nine members in order. Both forms feed a PayloadReader, which converts each member
 * into the RunRequest and marks it seen. The object form then checks the required members, while
 * the array form requires all nine positions. run_id and pid are checked but not kept.
 */
#include "kragent/run_request.hpp"

#include "framework/core/argument_readers.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

namespace kestrune::kragent {
namespace {

using aerie::Json;

constexpr std::string_view record_name = "struct KragentRunRequestPayload";

// The run payload's members in their declared order.
enum class Member { chat_id, run_id, url, headers, body, session_id, access_token, sync_url, pid };

aerie::Status mismatch(const Json& value, std::string_view expected) {
    return aerie::error(aerie::json_mismatch(value, expected));
}

aerie::Status read_text(const Json& value, std::string& into) {
    if (!value.is_string())
        return mismatch(value, "a string");
    into = value.get<std::string>();
    return aerie::success();
}

aerie::Status read_optional_text(const Json& value, std::optional<std::string>& into) {
    if (value.is_null()) {
        into.reset();
        return aerie::success();
    }
    std::string text;
    auto read = read_text(value, text);
    if (read)
        into = std::move(text);
    return read;
}

aerie::Status read_headers(const Json& value, std::optional<RunHeaders>& into) {
    if (value.is_null()) {
        into.reset();
        return aerie::success();
    }
    if (!value.is_object())
        return mismatch(value, "a map");
    RunHeaders headers;
    for (const auto& [name, header_value] : value.items()) {
        if (!header_value.is_string())
            return mismatch(header_value, "a string");
        headers.emplace_back(name, header_value.get<std::string>());
    }
    into = std::move(headers);
    return aerie::success();
}

aerie::Status check_process_id(const Json& value) {
    if (value.is_null())
        return aerie::success();
    // Unsigned and signed integers are checked separately, so a negative value is never converted.
    // 4294967295 fits, while -1, 4294967296 and any floating number fail as not u32.
    bool fits = (value.is_number_unsigned() &&
                 value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) ||
                (value.is_number_integer() && !value.is_number_unsigned() &&
                 value.get<std::int64_t>() >= 0 &&
                 value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max());
    return fits ? aerie::success() : mismatch(value, "u32");
}

struct PayloadReader {
    aerie::Status read(Member member, Json& value) {
        seen[static_cast<std::size_t>(member)] = true;
        switch (member) {
        case Member::chat_id:
            return read_text(value, request.chat_id);
        case Member::run_id: {
            std::optional<std::string> unused;
            return read_optional_text(value, unused);
        }
        case Member::url:
            return read_text(value, request.url);
        case Member::headers:
            return read_headers(value, request.headers);
        case Member::body:
            // The body is taken as any JSON value, null included, and moved out of the payload
            // instead of copied.
            request.body = std::move(value);
            return aerie::success();
        case Member::session_id:
            return read_optional_text(value, request.session_id);
        case Member::access_token:
            return read_optional_text(value, request.access_token);
        case Member::sync_url:
            return read_optional_text(value, request.sync_url);
        case Member::pid:
            return check_process_id(value);
        }
        return aerie::success();
    }

    aerie::Status check_required() const {
        // Only chat_id, url and body must be present; the optional members keep their defaults
        // when absent.
        for (Member required : {Member::chat_id, Member::url, Member::body})
            if (!seen[static_cast<std::size_t>(required)])
                return aerie::error(
                    "missing field `" +
                    std::string(run_payload_members[static_cast<std::size_t>(required)]) + "`");
        return aerie::success();
    }

    RunRequest request;
    std::array<bool, 9> seen{};
};

aerie::Result<RunRequest> read_object(Json& data) {
    PayloadReader reader;
    for (auto&& [key, value] : data.items()) {
        // A key that names no member is ignored; the inner loop compares it with each member name.
        for (std::size_t i = 0; i < run_payload_members.size(); ++i) {
            if (key != run_payload_members[i])
                continue;
            auto read = reader.read(static_cast<Member>(i), value);
            if (!read)
                return std::move(read).take_error();
        }
    }
    auto complete = reader.check_required();
    if (!complete)
        return std::move(complete).take_error();
    return std::move(reader.request);
}

aerie::Result<RunRequest> read_array(Json& data) {
    PayloadReader reader;
    for (std::size_t i = 0; i < run_payload_members.size(); ++i) {
        // A short array fails at the first missing position: seven elements give "invalid length
        // 7".
        if (i >= data.size())
            return aerie::error("invalid length " + std::to_string(i) + ", expected " +
                                std::string(record_name) + " with 9 elements");
        auto read = reader.read(static_cast<Member>(i), data[i]);
        if (!read)
            return std::move(read).take_error();
    }
    // Extra elements are refused only after the first nine have been read, so an error among those
    // nine is reported first.
    if (data.size() > run_payload_members.size())
        return aerie::error("invalid length " + std::to_string(data.size()) +
                            ", expected fewer elements in array");
    return std::move(reader.request);
}

} // namespace

aerie::Result<RunRequest> read_run_request(Json data) {
    if (data.is_object())
        return read_object(data);
    if (data.is_array())
        return read_array(data);
    // Anything other than an object or an array is a mismatch that names the payload record.
    return mismatch(data, record_name).take_error();
}

} // namespace kestrune::kragent
