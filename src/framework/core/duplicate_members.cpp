#include "framework/core/duplicate_members.hpp"

#include "framework/core/json.hpp"

#include <set>

namespace aerie {
namespace {

// Follows the parse with the depth of each value: depth 1 is the top-level object's members,
// depth 2 the members of the object under `member`.
class DuplicateFinder final : public nlohmann::json_sax<Json> {
public:
    explicit DuplicateFinder(std::string_view member) : member_(member) {}

    std::optional<std::string> found() const { return duplicate_; }

    bool start_object(std::size_t) override {
        ++depth_;
        if (depth_ == 2 && under_member_) {
            in_record_ = true;
            keys_.clear();
            current_duplicate_.reset();
        }
        return true;
    }

    bool end_object() override {
        if (depth_ == 2 && in_record_) {
            in_record_ = false;
            duplicate_ = current_duplicate_;
        }
        --depth_;
        return true;
    }

    bool key(string_t& key) override {
        if (depth_ == 1)
            under_member_ = key == member_;
        else if (depth_ == 2 && in_record_ && !keys_.insert(key).second && !current_duplicate_)
            current_duplicate_ = key;
        return true;
    }

    bool start_array(std::size_t) override {
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    std::string_view member_;
    int depth_ = 0;
    bool under_member_ = false;
    bool in_record_ = false;
    std::set<std::string> keys_;
    std::optional<std::string> current_duplicate_;
    std::optional<std::string> duplicate_;
};

} // namespace

std::optional<std::string> first_duplicate_member(std::string_view json_text,
                                                  std::string_view member) {
    DuplicateFinder finder(member);
    if (!Json::sax_parse(json_text, &finder, nlohmann::detail::input_format_t::json, false))
        return std::nullopt;
    return finder.found();
}

} // namespace aerie
