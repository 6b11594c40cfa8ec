// Lines of environment files: an assignment read from a line has a valid name and reads back
// the same from the line a program writes for it; expansion leaves text without "$" alone.
#include "terminal/environment_file.hpp"

#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using namespace kestrune::terminal;

namespace {

bool is_valid_name(std::string_view name) {
    auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (name.empty() || !letter(name[0]))
        return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string line = input.ConsumeRandomLengthString();
    std::string text = input.ConsumeRemainingBytesAsString();

    if (auto assignment = parse_assignment(line)) {
        FUZZ_PROPERTY(is_valid_name(assignment->name));
        for (const std::string& written :
             {"export " + assignment->name + "=\"" + assignment->value + "\"",
              " " + assignment->name + "= '" + assignment->value + "'\t"}) {
            auto again = parse_assignment(written);
            FUZZ_PROPERTY(again && again->name == assignment->name &&
                          again->value == assignment->value);
        }
    }

    // Values that hold references themselves are not expanded again.
    const EnvironmentTable variables{{"HOME", "/home/user"}, {"A", "${HOME}$A"}};
    std::string expanded = expand_variables(text, variables);
    if (text.find('$') == std::string::npos)
        FUZZ_PROPERTY(expanded == text);
    FUZZ_PROPERTY(expanded.size() <= text.size() * 10);
    FUZZ_PROPERTY(expand_variables(text, {}).size() <= text.size());
    return 0;
}
