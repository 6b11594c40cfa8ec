#include "framework/core/asset_serving.hpp"
#include "lib/embedded_assets.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The program's table holds every file of the front end's build output, and serves its entry
// page for the window's first request.
TEST(EmbeddedFrontEnd, TableHoldsTheBuildOutput) {
    aerie::plugins::EmbeddedAssetTable table(kestrune::embedded_asset_data());
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(FRONTEND_OUT_DIR)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        std::string key = "/" + fs::relative(entry.path(), FRONTEND_OUT_DIR).generic_string();
        EXPECT_EQ(table.lookup(key), bytes) << key;
    }
    EXPECT_EQ(table.entries().size(), files);
    auto first_page = aerie::serve_asset(table, "/index.html");
    EXPECT_EQ(first_page.status, 200);
    EXPECT_EQ(first_page.mime, "text/html");
}

} // namespace
