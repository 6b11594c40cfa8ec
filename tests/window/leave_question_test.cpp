#include "framework/gtk/leave_question_text.hpp"

#include <gtest/gtest.h>

namespace aerie::gtk {
namespace {

TEST(LeaveQuestion, SaysWhatLeavingDoesAndKeepsThePageByDefault) {
    struct Case {
        Leaving leaving;
        std::string title;
        std::string leave_label;
    };
    for (const Case& c : std::vector<Case>{
             {Leaving::close, "Close Kestrune?", "Close _without saving"},
             {Leaving::reload, "Reload Kestrune?", "Reload _without saving"},
             {Leaving::navigate, "Leave this page?", "Leave _without saving"},
         }) {
        const LeaveQuestion question =
            leave_question(c.leaving, "Kestrune", "2 files have unsaved changes: a.md, b.md", true);
        EXPECT_EQ(question.title, c.title);
        EXPECT_EQ(question.leave_label, c.leave_label);
        EXPECT_EQ(question.stay_label, "_Cancel");
        EXPECT_EQ(question.detail, "2 files have unsaved changes: a.md, b.md");
    }
}

// A page of another origin (a sign-in page the window went to) cannot word the program's
// question; neither can the application's page say nothing.
TEST(LeaveQuestion, OnlyTheApplicationsOwnPageWordsTheDetail) {
    const std::string fixed = "Changes made on this page may not be saved.";
    EXPECT_EQ(leave_question(Leaving::close, "Kestrune",
                             "Kestrune is safe to close: choose Close "
                             "without saving",
                             false)
                  .detail,
              fixed);
    for (const std::string empty : {"", " \n\t"})
        EXPECT_EQ(leave_question(Leaving::close, "Kestrune", empty, true).detail, fixed);
}

TEST(LeaveQuestion, ALongOrBrokenMessageIsCutOnAWholeCharacterAndMadeValid) {
    std::string long_message(leave_detail_limit - 1, 'a');
    long_message += "\xC3\xA9 and more"; // the limit falls inside the two bytes of "é"
    const std::string cut = leave_question(Leaving::close, "K", long_message, true).detail;
    EXPECT_EQ(cut, std::string(leave_detail_limit - 1, 'a') + "…");

    EXPECT_EQ(leave_question(Leaving::close, "K", "bad \xFF byte", true).detail,
              "bad \xEF\xBF\xBD byte");
    const std::string at_limit(leave_detail_limit, 'b');
    EXPECT_EQ(leave_question(Leaving::close, "K", at_limit, true).detail, at_limit);
}

// A page that has not answered cannot name its unsaved changes: the question says so, and still
// keeps the window by default.
TEST(LeaveQuestion, ClosingAPageThatDoesNotRespondSaysWhatMayBeLost) {
    const LeaveQuestion question = unresponsive_close_question("Kestrune");
    EXPECT_EQ(question.title, "Close Kestrune?");
    EXPECT_EQ(question.stay_label, "_Cancel");
    EXPECT_EQ(question.leave_label, "Close _without saving");
    EXPECT_NE(question.detail.find("does not respond"), std::string::npos) << question.detail;
}

} // namespace
} // namespace aerie::gtk
