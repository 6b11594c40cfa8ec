// ripgrep's output with a NUL after every path: however it is cut into pieces, the records read
// are the same; and output written as ripgrep writes it (paths holding line breaks and ':',
// warning lines without a NUL between the matches) reads back as exactly its records.
#include "fs_bridge/ripgrep_output.hpp"

#include "platform/utf8.hpp"
#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using kestrune::fs_bridge::RipgrepOutputReader;
using kestrune::platform::utf8_lossy;
using Shape = RipgrepOutputReader::Shape;
using Records = std::vector<std::pair<std::string, std::string>>;

Records read(Shape shape, const std::vector<std::string_view>& pieces,
             const std::set<std::string>& entries) {
    Records records;
    RipgrepOutputReader reader(
        shape, [&](const RipgrepOutputReader::Record& r) { records.emplace_back(r.path, r.rest); },
        [&](std::string_view path) { return entries.contains(std::string(path)); });
    for (auto piece : pieces)
        reader.feed(piece);
    reader.finish();
    FUZZ_PROPERTY(reader.records() == records.size());
    return records;
}

// `output` cut where `cuts` says, the last piece taking what is left.
std::vector<std::string_view> cut(std::string_view output, FuzzedDataProvider& cuts) {
    std::vector<std::string_view> pieces;
    while (!output.empty()) {
        std::size_t length = cuts.remaining_bytes() == 0
                                 ? output.size()
                                 : cuts.ConsumeIntegralInRange<std::size_t>(0, output.size());
        pieces.push_back(output.substr(0, length));
        output.remove_prefix(length);
    }
    return pieces;
}

std::string without(std::string text, char dropped) {
    std::erase(text, dropped);
    return text;
}

// Output written as ripgrep writes it, with the records reading it must give.
struct Written {
    std::string output;
    std::set<std::string> entries;
    Records expected;
    // Whether a path after a warning line cannot be told apart from a longer one that also
    // names an entry (nor can it in ripgrep's own output).
    bool ambiguous = false;
};

void note_ambiguity(Written& written, const std::string& stray, const std::string& path) {
    if (stray.empty())
        return;
    std::string printed = stray + path;
    if (written.entries.contains(printed))
        written.ambiguous = true;
    for (std::size_t at = printed.find('\n'); at < stray.size(); at = printed.find('\n', at + 1))
        if (at + 1 < stray.size() && written.entries.contains(printed.substr(at + 1)))
            written.ambiguous = true;
}

Written write_output(Shape shape, FuzzedDataProvider& input) {
    const std::string warning = ": WARNING: stopped searching binary file after match\n";
    Written written;
    std::vector<std::pair<std::string, std::string>> strays_and_paths;
    while (input.remaining_bytes() > 0 && written.expected.size() < 64) {
        std::string path = without(input.ConsumeRandomLengthString(64), '\0');
        if (path.empty())
            continue;
        written.entries.insert(path);
        if (shape == Shape::file_list) {
            written.output += path + '\0';
            written.expected.emplace_back(utf8_lossy(path), "");
            continue;
        }
        std::string stray;
        if (input.ConsumeBool())
            stray = without(input.ConsumeRandomLengthString(16), '\0') + warning;
        std::string rest = std::to_string(input.ConsumeIntegral<std::uint32_t>()) + ":" +
                           without(input.ConsumeRandomLengthString(32), '\n');
        written.output += stray + path + '\0' + rest + '\n';
        if (rest.ends_with('\r'))
            rest.pop_back();
        written.expected.emplace_back(utf8_lossy(path), utf8_lossy(rest));
        strays_and_paths.emplace_back(stray, path);
    }
    for (const auto& [stray, path] : strays_and_paths)
        note_ambiguity(written, stray, path);
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Shape shape = input.ConsumeBool() ? Shape::matches : Shape::file_list;
    if (input.ConsumeBool()) {
        // Any bytes at all: where the pieces end never changes what is read.
        std::string output = input.ConsumeRandomLengthString(4096);
        std::set<std::string> entries;
        for (int i = 0; i < 4; ++i)
            entries.insert(input.ConsumeRandomLengthString(32));
        FUZZ_PROPERTY(read(shape, cut(output, input), entries) == read(shape, {output}, entries));
        return 0;
    }
    // Where the written output is cut comes first in the input, what it holds after.
    auto cut_bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 32));
    FuzzedDataProvider cuts(cut_bytes.data(), cut_bytes.size());
    Written written = write_output(shape, input);
    if (!written.ambiguous)
        FUZZ_PROPERTY(read(shape, cut(written.output, cuts), written.entries) == written.expected);
    return 0;
}
