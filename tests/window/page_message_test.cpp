#include "framework/gtk/page_message.hpp"

#include <gtest/gtest.h>

namespace aerie::gtk {
namespace {

// Answers and events share the rule: valid text goes as it is, other text as JSON with U+FFFD.
TEST(PageMessage, OnlyTextThatIsNotValidUtf8GoesAsJson) {
    for (const std::string valid : {"", "plain", "caf\xC3\xA9 \"quoted\"\n", "\xEF\xBB\xBF"})
        EXPECT_FALSE(json_of_invalid_text(valid)) << valid;
    EXPECT_EQ(json_of_invalid_text("a\xFF"
                                   "b"),
              "\"a\xEF\xBF\xBD"
              "b\"");
    EXPECT_EQ(json_of_invalid_text("cut \xC3"), "\"cut \xEF\xBF\xBD\"");
    EXPECT_EQ(json_of_invalid_text("\"\xFE\""), "\"\\\"\xEF\xBF\xBD\\\"\"");
}

} // namespace
} // namespace aerie::gtk
