/*
 * Builds the pieces of a run's HTTP exchange from the page's request: the checked and grouped
 * header lines, the JSON body with the run's identifiers filled in, the run id read from the
 * POST's answer, and the URL of the run's event stream. The functions are independent and share no
 * state.
 */
#include "kragent/run_exchange.hpp"

#include "framework/core/json_reader.hpp"

#include <algorithm>
#include <cctype>

namespace kestrune::kragent {
namespace {

using aerie::Json;

// A token of RFC 9110: visible ASCII without separators.
bool is_header_name(std::string_view name) {
    constexpr std::string_view token_marks = "!#$%&'*+-.^_`|~";
    // Letters and digits pass isalnum on the unsigned byte, and every other byte must be one of
    // the listed marks, so spaces, colons and non-ASCII bytes are refused.
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               token_marks.find(c) != std::string_view::npos;
    });
}

// Field content of RFC 9110: visible characters, spaces, tabs and non-ASCII bytes, no controls.
bool is_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass because the char is read as unsigned; DEL and every control
        // other than tab are refused.
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

struct HeaderField {
    std::string lower_name;
    std::string name;
    std::vector<std::string> values;
};

std::string header_line(const std::string& name, const std::string& value) {
    // The HTTP library drops a header written "Name:"; "Name;" sends it with an empty value.
    return value.empty() ? name + ";" : name + ": " + value;
}

} // namespace

aerie::Result<std::vector<std::string>> run_header_lines(const std::optional<RunHeaders>& headers) {
    std::vector<HeaderField> fields;
    for (const auto& [name, value] : headers.value_or(RunHeaders{})) {
        if (!is_header_name(name))
            return aerie::error("invalid HTTP header name \"" + name + "\"");
        if (!is_header_value(value))
            return aerie::error("invalid value for HTTP header \"" + name + "\"");
        std::string lower = lower_ascii(name);
        // Grouping ignores case and keeps the first spelling: "X-A": "1" then "x-a": "2" give
        // "X-A: 1" and "X-A: 2".
        auto same = std::find_if(fields.begin(), fields.end(),
                                 [&](const HeaderField& f) { return f.lower_name == lower; });
        if (same == fields.end())
            fields.push_back({std::move(lower), name, {value}});
        else
            same->values.push_back(value);
    }
    std::vector<std::string> lines;
    bool has_content_type = false, has_expect = false;
    for (const auto& field : fields) {
        has_content_type |= field.lower_name == "content-type";
        has_expect |= field.lower_name == "expect";
        for (const auto& value : field.values)
            lines.push_back(header_line(field.name, value));
    }
    if (!has_content_type)
        lines.emplace_back("Content-Type: application/json");
    // The HTTP library would otherwise ask large bodies to wait for "100 Continue".
    if (!has_expect)
        lines.emplace_back("Expect:");
    return lines;
}

Json take_run_body(RunRequest& request) {
    Json body = request.body.is_object() ? std::move(request.body) : Json::object();
    auto insert_missing = [&](const char* key, const std::optional<std::string>& value) {
        // Members the page already set win, and an unset optional adds nothing.
        if (value && !body.contains(key))
            body[key] = *value;
    };
    insert_missing("chat_id", request.chat_id);
    insert_missing("kestrune_token", request.access_token);
    insert_missing("kestrune_base_url", request.sync_url);
    insert_missing("session_id", request.session_id);
    return body;
}

std::string run_id_from_answer(std::string_view answer) {
    auto parsed = aerie::read_json(answer);
    if (parsed && parsed->is_object()) {
        auto found = parsed->find("run_id");
        if (found != parsed->end() && found->is_string())
            return found->get<std::string>();
    }
    // Any answer that is not a JSON object with a text run_id, unreadable text included, falls
    // back to this id.
    return "run_default";
}

std::string events_url(std::string_view run_url, std::string_view run_id) {
    while (run_url.ends_with('/'))
        run_url.remove_suffix(1);
    while (run_url.ends_with("/runs"))
        run_url.remove_suffix(5);
    std::string url(run_url);
    url.append("/runs/").append(run_id).append("/events");
    return url;
}

} // namespace kestrune::kragent
