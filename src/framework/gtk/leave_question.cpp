#include "framework/gtk/leave_question.hpp"

#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/leave_question_text.hpp"

#include <functional>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <utility>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

constexpr const char* state_key = "aerie-leave-question";
constexpr int leave_response = 1;
// How long a page may take to answer before a second close request asks whether to close it
// without its answer (WebKit itself finds a web process not responding after as long).
constexpr gint64 page_answer_wait_us = 3 * G_USEC_PER_SEC;

// Runs the page's beforeunload handlers as a close would, and gives the text a handler asks to
// be kept with (set as the event's returnValue or returned by `onbeforeunload`; "" when it only
// cancelled the event), or null when nothing keeps the page.
constexpr const char* ask_page_script = R"((() => {
  let message = "";
  const asked = new Event("beforeunload", { cancelable: true });
  Object.defineProperty(asked, "returnValue", {
    get: () => message,
    set: (value) => { message = value === true || value == null ? "" : String(value); },
  });
  const handler = window.onbeforeunload;
  window.onbeforeunload = null;
  try {
    window.dispatchEvent(asked);
    if (typeof handler === "function") {
      const returned = handler.call(window, asked);
      if (returned != null && returned !== true) asked.returnValue = returned;
    }
  } finally {
    window.onbeforeunload = handler;
  }
  return asked.defaultPrevented || message !== "" ? message : null;
})())";

// One view's question: the page being asked whether it may close, and the question open for
// it with what its answer does.
struct LeaveState {
    LeaveState(GtkWindow* window, std::string product_name)
        : window(window), product_name(std::move(product_name)) {}

    GtkWindow* window;
    std::string product_name;
    WebKitNavigationType last_navigation = WEBKIT_NAVIGATION_TYPE_OTHER;
    GCancellable* asking_page = nullptr;
    gint64 asked_at = 0;
    GtkWidget* question = nullptr;
    // Called once with the user's answer: true to leave the page.
    std::function<void(bool)> on_answer;

    ~LeaveState() {
        stop_asking_page();
        if (question)
            gtk_widget_destroy(question);
    }

    void stop_asking_page() {
        if (!asking_page)
            return;
        g_cancellable_cancel(asking_page);
        g_object_unref(asking_page);
        asking_page = nullptr;
    }

    // Takes the answer's work, so that it runs once.
    std::function<void(bool)> take_answer() { return std::exchange(on_answer, nullptr); }
};

LeaveState* state_of(WebKitWebView* view) {
    return static_cast<LeaveState*>(g_object_get_data(G_OBJECT(view), state_key));
}

void on_question_answered(GtkDialog* question, int response, gpointer data) {
    auto answer = static_cast<LeaveState*>(data)->take_answer();
    gtk_widget_destroy(GTK_WIDGET(question));
    // Last: leaving may end the window, and the state with it.
    if (answer)
        answer(response == leave_response);
}

// Destroyed after an answer, or with its window: a question that got no answer keeps the page.
void on_question_destroyed(GtkWidget*, gpointer data) {
    auto* state = static_cast<LeaveState*>(data);
    state->question = nullptr;
    if (auto answer = state->take_answer())
        answer(false);
}

void ask(LeaveState& state, const LeaveQuestion& text, std::function<void(bool)> on_answer) {
    GtkWidget* question = gtk_message_dialog_new(
        state.window,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", text.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s",
                                             text.detail.c_str());
    gtk_window_set_title(GTK_WINDOW(question), state.product_name.c_str());
    GtkWidget* leave =
        gtk_dialog_add_button(GTK_DIALOG(question), text.leave_label.c_str(), leave_response);
    gtk_style_context_add_class(gtk_widget_get_style_context(leave), "destructive-action");
    GtkWidget* stay =
        gtk_dialog_add_button(GTK_DIALOG(question), text.stay_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    gtk_widget_grab_focus(stay);
    state.on_answer = std::move(on_answer);
    state.question = question;
    g_signal_connect(question, "response", G_CALLBACK(on_question_answered), &state);
    g_signal_connect(question, "destroy", G_CALLBACK(on_question_destroyed), &state);
    gtk_window_present(GTK_WINDOW(question));
}

bool on_app_origin(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_app_origin(uri);
}

// A reload or another page: WebKit asks the page and waits for the answer as long as it takes.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return FALSE;
    auto* state = static_cast<LeaveState*>(data);
    if (state->question) {
        // One question at a time; a second prompt keeps the page.
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        return TRUE;
    }
    const char* message = webkit_script_dialog_get_message(dialog);
    const Leaving leaving = state->last_navigation == WEBKIT_NAVIGATION_TYPE_RELOAD
                                ? Leaving::reload
                                : Leaving::navigate;
    WebKitScriptDialog* held = webkit_script_dialog_ref(dialog);
    ask(*state,
        leave_question(leaving, state->product_name, message ? message : "", on_app_origin(view)),
        [held](bool leave) {
            webkit_script_dialog_confirm_set_confirmed(held, leave);
            webkit_script_dialog_close(held);
            webkit_script_dialog_unref(held);
        });
    return TRUE;
}

// The page has run its beforeunload handlers for a close: the window closes, or asks first.
void on_page_answered(GObject* source, GAsyncResult* result, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(source);
    GError* failed = nullptr;
    JSCValue* answer = webkit_web_view_evaluate_javascript_finish(view, result, &failed);
    const bool cancelled = failed && g_error_matches(failed, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    LeaveState* state = cancelled ? nullptr : state_of(view);
    if (failed)
        g_error_free(failed);
    if (!state) {
        if (answer)
            g_object_unref(answer);
        return;
    }
    state->stop_asking_page();
    // Its answer takes the place of the question asked while it did not respond.
    if (state->question)
        gtk_widget_destroy(state->question);
    // A page that cannot be asked (its web process ended) keeps nothing.
    const bool keep = answer && jsc_value_is_string(answer);
    std::string message;
    if (keep) {
        char* text = jsc_value_to_string(answer);
        message = text ? text : "";
        g_free(text);
    }
    if (answer)
        g_object_unref(answer);
    GtkWindow* window = state->window;
    if (!keep) {
        gtk_widget_destroy(GTK_WIDGET(window));
        return;
    }
    ask(*state, leave_question(Leaving::close, state->product_name, message, on_app_origin(view)),
        [window](bool leave) {
            if (leave)
                gtk_widget_destroy(GTK_WIDGET(window));
        });
}

// The navigation that a prompt coming next would leave the page for.
gboolean note_navigation(WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        static_cast<LeaveState*>(data)->last_navigation =
            webkit_navigation_action_get_navigation_type(action);
    }
    return FALSE;
}

// A page that is gone asks nothing any more.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* state = static_cast<LeaveState*>(data);
    if (state->question)
        gtk_widget_destroy(state->question);
}

} // namespace

void ask_before_leaving(WebKitWebView* view, GtkWindow* window, std::string product_name) {
    auto* state = new LeaveState(window, std::move(product_name));
    g_object_set_data_full(G_OBJECT(view), state_key, state,
                           [](gpointer data) { delete static_cast<LeaveState*>(data); });
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), state);
    g_signal_connect(view, "decide-policy", G_CALLBACK(note_navigation), state);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);
}

bool request_close(WebKitWebView* view) {
    LeaveState* state = state_of(view);
    if (!state)
        return false;
    if (state->question) {
        gtk_window_present(GTK_WINDOW(state->question));
        return true;
    }
    if (state->asking_page) {
        // Asked again while the page has not answered: a page that is only busy for a moment
        // is waited for; past that the user may close it, by an explicit choice.
        if (webkit_web_view_get_is_web_process_responsive(view) &&
            g_get_monotonic_time() - state->asked_at < page_answer_wait_us)
            return true;
        GtkWindow* window = state->window;
        ask(*state, unresponsive_close_question(state->product_name), [window](bool leave) {
            if (leave)
                gtk_widget_destroy(GTK_WIDGET(window));
        });
        return true;
    }
    state->asking_page = g_cancellable_new();
    state->asked_at = g_get_monotonic_time();
    webkit_web_view_evaluate_javascript(view, ask_page_script, -1, nullptr, nullptr,
                                        state->asking_page, on_page_answered, nullptr);
    return true;
}

} // namespace aerie::gtk
