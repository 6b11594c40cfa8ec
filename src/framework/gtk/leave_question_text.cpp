/*
 * Chooses the wording of the question asked before a page that wants to be kept is left. The title
 * and leave label follow the kind of leaving, and the stay label is the same for every kind. The
 * detail is the page's own message only for an app-origin page with non-blank text. The
 * unresponsive-close question reuses the close wording with a detail of its own.
 */
#include "framework/gtk/leave_question_text.hpp"

#include "platform/utf8.hpp"

namespace aerie::gtk {
namespace {

constexpr std::string_view unknown_changes = "Changes made on this page may not be saved.";

// The page's text cut to the limit on a whole character, as valid UTF-8 for the toolkit.
std::string page_detail(std::string_view message) {
    // A message of at most the limit is only made valid UTF-8. A longer one is cut and gets "…",
    // so a 1001-byte message shows at most 1000 of its bytes plus the ellipsis.
    if (message.size() <= leave_detail_limit)
        return kestrune::platform::utf8_lossy(message);
    const std::string_view kept = message.substr(
        0, kestrune::platform::utf8_complete_prefix(message.substr(0, leave_detail_limit)));
    return kestrune::platform::utf8_lossy(kept) + "…";
}

} // namespace

LeaveQuestion leave_question(Leaving leaving, std::string_view product_name,
                             std::string_view page_message, bool page_is_app_origin) {
    const std::string product(product_name);
    LeaveQuestion question;
    switch (leaving) {
    case Leaving::close:
        question.title = "Close " + product + "?";
        question.leave_label = "Close _without saving";
        break;
    case Leaving::reload:
        question.title = "Reload " + product + "?";
        question.leave_label = "Reload _without saving";
        break;
    case Leaving::navigate:
        question.title = "Leave this page?";
        question.leave_label = "Leave _without saving";
        break;
    }
    question.stay_label = "_Cancel";
    // A message of only spaces, tabs or line breaks counts as none, so even an app-origin page
    // then gets the fixed text.
    const bool worded =
        page_is_app_origin && page_message.find_first_not_of(" \t\r\n") != std::string_view::npos;
    question.detail = worded ? page_detail(page_message) : std::string(unknown_changes);
    return question;
}

LeaveQuestion unresponsive_close_question(std::string_view product_name) {
    LeaveQuestion question = leave_question(Leaving::close, product_name, "", false);
    question.detail = "The page does not respond, so it cannot tell whether it has unsaved "
                      "changes. Closing now loses any it has.";
    return question;
}

} // namespace aerie::gtk
