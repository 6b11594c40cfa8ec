#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aerie::gtk {

// What leaving a page that asks to be kept (its beforeunload handler) would do.
enum class Leaving { close, reload, navigate };

// The question the window asks before such a page is left, in the program's own words. Its
// safe answer keeps the page, and with it the user's unsaved work. The answers' labels mark
// their access key with "_", as the toolkit reads them (Alt+W leaves without saving).
struct LeaveQuestion {
    std::string title;
    std::string detail;
    std::string stay_label;
    std::string leave_label;
};

// The longest text of the page's own that the question shows.
inline constexpr std::size_t leave_detail_limit = 1000;

// The question for leaving a page whose beforeunload handler gave `page_message`. Only a page
// of the application's origin words the detail (as "2 files have unsaved changes: a.md, b.md");
// any other page gets a fixed text, so that no page of another origin speaks for the program.
LeaveQuestion leave_question(Leaving leaving, std::string_view product_name,
                             std::string_view page_message, bool page_is_app_origin);

// The question for closing a page that has not answered whether it may close.
LeaveQuestion unresponsive_close_question(std::string_view product_name);

} // namespace aerie::gtk
