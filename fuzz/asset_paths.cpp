// Asset paths and percent-decoding: decoding undoes encoding; a table key is rooted, without
// empty segments or a trailing "/", and keys of keys are the same; a request is answered with
// one of the table's files (the entry page when its path names none) and nothing else.
#include "framework/core/asset_serving.hpp"
#include "framework/core/percent_decoding.hpp"
#include "property.hpp"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <string>

namespace {

class SmallTable final : public aerie::AssetProvider {
public:
    std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override {
        auto found = files.find(std::string(key));
        if (found == files.end())
            return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    }
    std::map<std::string, std::string> files{{"/index.html", "<p>entry</p>"},
                                             {"/docs/index.html", "<p>docs</p>"},
                                             {"/app.js", "let a = 1;"},
                                             {"/a b/c%.css", "p{}"}};
};

std::string percent_encode_all(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : bytes)
        encoded.append({'%', hex[c >> 4], hex[c & 15]});
    return encoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string path = input.ConsumeRemainingBytesAsString();

    FUZZ_PROPERTY(aerie::percent_decode(percent_encode_all(path)) == path);
    std::string decoded = aerie::percent_decode(path);
    FUZZ_PROPERTY(decoded.size() <= path.size());
    if (path.find('%') == std::string::npos)
        FUZZ_PROPERTY(decoded == path);

    std::string key = aerie::asset_key(path);
    FUZZ_PROPERTY(key.starts_with('/') && key.find("//") == std::string::npos);
    FUZZ_PROPERTY(key == "/" || !key.ends_with('/'));
    FUZZ_PROPERTY(aerie::asset_key(key) == key);

    static const SmallTable table;
    auto response = aerie::serve_asset(table, path);
    FUZZ_PROPERTY(response.status == 200);
    std::string body(response.body.begin(), response.body.end());
    bool from_table = false;
    for (const auto& [name, bytes] : table.files)
        from_table |= body == bytes;
    FUZZ_PROPERTY(from_table);
    return 0;
}
