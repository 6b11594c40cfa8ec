#include "framework/core/json_reader.hpp"

#include <cmath>

namespace aerie {
namespace {

using nlohmann::detail::input_format_t;

// Takes every event of a parse and passes none on: for a walk that builds nothing.
struct NoValue {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }
};

// Passes a parse on to `Inner`, ending it once the nesting passes the limit and showing the
// keys to a visitor on the way.
template <class Inner> class DepthLimited {
public:
    DepthLimited(Inner& inner, const JsonKeyVisitor& visit) : inner_(inner), visit_(visit) {}

    bool too_deep() const { return too_deep_; }

    bool null() { return inner_.null(); }
    bool boolean(bool value) { return inner_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return inner_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return inner_.number_unsigned(value); }
    // A number beyond the range of a double would be written back as null.
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return std::isfinite(value) && inner_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return inner_.string(value); }
    bool binary(Json::binary_t& value) { return inner_.binary(value); }
    bool start_object(std::size_t size) { return enter() && inner_.start_object(size); }
    bool key(Json::string_t& key) {
        if (visit_)
            visit_(depth_, key);
        return inner_.key(key);
    }
    bool end_object() {
        --depth_;
        return inner_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && inner_.start_array(size); }
    bool end_array() {
        --depth_;
        return inner_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& failure) {
        return inner_.parse_error(position, token, failure);
    }

private:
    bool enter() {
        too_deep_ = ++depth_ > json_depth_limit;
        return !too_deep_;
    }

    Inner& inner_;
    const JsonKeyVisitor& visit_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

enum class Verdict { read, invalid, too_deep };

template <class Inner>
Verdict parse(std::string_view text, Inner& inner, const JsonKeyVisitor& visit) {
    // The parser takes a NUL for the end of the text and skips a leading byte-order mark;
    // neither may stand in a JSON text.
    if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF"))
        return Verdict::invalid;
    DepthLimited<Inner> limited(inner, visit);
    if (Json::sax_parse(text.data(), text.data() + text.size(), &limited, input_format_t::json,
                        /*strict=*/true))
        return Verdict::read;
    return limited.too_deep() ? Verdict::too_deep : Verdict::invalid;
}

Result<Json> read_value(std::string_view text, const JsonKeyVisitor& visit,
                        const std::string& subject) {
    Json value;
    nlohmann::detail::json_sax_dom_parser<Json> builder(value, /*allow_exceptions=*/false);
    Verdict verdict = parse(text, builder, visit);
    if (verdict != Verdict::read)
        return error(subject +
                     (verdict == Verdict::too_deep
                          ? " is nested deeper than " + std::to_string(json_depth_limit) + " levels"
                          : " is not valid JSON"));
    return value;
}

} // namespace

Result<Json> read_json(std::string_view text, const JsonKeyVisitor& visit) {
    return read_value(text, visit, "the text");
}

bool scan_json(std::string_view text, const JsonKeyVisitor& visit) {
    NoValue nothing;
    return parse(text, nothing, visit) == Verdict::read;
}

Result<Json> read_call_payload(std::string_view command, std::string_view body) {
    if (body.empty())
        return Json::object();
    return read_value(body, {}, "the body of the call to " + std::string(command));
}

} // namespace aerie
