/*
 * Serves the dialog commands "open", "save" and "message" with GTK native file choosers and
 * message dialogs over the calling window. Each command reads and checks its arguments on the
 * calling thread, then hands the invocation to run_on_main_thread, where the GTK dialog is built.
 * The invocation moves into a heap-allocated FileDialog or MessageDialog that is passed as the
 * response signal's user data. The response handler takes that back into a unique_ptr, answers the
 * call once and releases the dialog. No call is answered until its dialog closes.
 */
#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/plugin_factories.hpp"

#include <filesystem>
#include <gtk/gtk.h>

namespace aerie::plugins {
namespace {

namespace fs = std::filesystem;

// Looks up the native window by the calling web view's window label and casts it without a type
// check. It is called only from the main-thread lambdas that build dialogs.
GtkWindow* parent_window(const CommandInvocation& call) {
    return static_cast<GtkWindow*>(app_handle_from_invoke(call).window_host()->native_window(
        call.message.webview.window_label));
}

// What a file dialog answers with once the user closes it.
struct FileDialog {
    // Kept so the response handler can answer the call after the user closes the dialog.
    CommandInvocation call;
    GtkFileChooserNative* dialog = nullptr;
    // Decides whether the answer is an array of names or a single name.
    bool multiple = false;
};

// Adds one GtkFileFilter for each object in `filters`. Input that is not an array adds none, and
// items that are not objects are skipped. Each string extension e becomes the pattern "*.e",
// except "*", which stays "*". For example, {"name":"Images","extensions":["png","*"]} gives the
// patterns "*.png" and "*".
void add_filters(GtkFileChooser* chooser, const Json& filters) {
    if (!filters.is_array())
        return;
    for (const auto& filter : filters) {
        if (!filter.is_object())
            continue;
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        if (auto name = text_member(filter, "name"))
            gtk_file_filter_set_name(gtk_filter, name->c_str());
        if (filter.contains("extensions") && filter["extensions"].is_array())
            for (const auto& extension : filter["extensions"])
                if (extension.is_string()) {
                    std::string e = extension.get<std::string>();
                    // The temporary built by "*." + e lives until the end of the full expression,
                    // so its c_str stays valid for this call.
                    gtk_file_filter_add_pattern(gtk_filter, e == "*" ? "*" : ("*." + e).c_str());
                }
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// An existing folder becomes the current folder in either mode. Otherwise, when saving, the path
// is split: "/tmp/out/report.txt" sets folder "/tmp/out" and name "report.txt", while a bare
// "report.txt" sets only the name. When opening, the path is preselected as a file.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
    // The error_code overload keeps a missing or unreadable path from throwing; is_directory then
    // returns false.
    std::error_code failure;
    if (fs::is_directory(path, failure)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    fs::path p(path);
    if (saving) {
        if (p.has_parent_path())
            gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

// Copies a GLib-allocated name and then frees it; a null name yields an empty string.
std::string take_filename(gchar* name) {
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

// Runs on the dialog's response signal. Wrapping the FileDialog in a unique_ptr frees it on
// return. Any response other than accept answers null. Accept answers a list of names when
// multiple was set, otherwise one name.
void on_file_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::unique_ptr<FileDialog> state(static_cast<FileDialog*>(data));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    Json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (state->multiple) {
            result = Json::array();
            // take_filename frees each element's string, and g_slist_free then frees the list
            // itself.
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* n = names; n; n = n->next)
                result.push_back(take_filename(static_cast<gchar*>(n->data)));
            g_slist_free(names);
        } else {
            result = take_filename(gtk_file_chooser_get_filename(chooser));
        }
    }
    answer(state->call, result);
    // Drops the reference from gtk_file_chooser_native_new, after the answer has been sent.
    g_object_unref(state->dialog);
}

// An option error rejects the call before any dialog is made. Saving forces both directory and
// multiple off. Options are read here and copied into the lambda, because `call` itself is moved
// into it.
void show_file_dialog(CommandInvocation call, bool saving) {
    CallOptions choices(call);
    auto directory_option = choices.boolean("directory");
    if (!directory_option)
        return reject(call, directory_option.error());
    auto multiple_option = choices.boolean("multiple");
    if (!multiple_option)
        return reject(call, multiple_option.error());
    bool directory = directory_option->value_or(false) && !saving;
    bool multiple = multiple_option->value_or(false) && !saving;
    const Json& options = call_options(call);
    auto title = text_member(options, "title");
    auto default_path = text_member(options, "defaultPath");
    // Missing filters become an empty array, which add_filters treats as no filters.
    Json filters = options.value("filters", Json::array());
    run_on_main_thread(std::move(call), [=](CommandInvocation call) {
        GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* default_title = saving ? "Save File" : directory ? "Open Folder" : "Open File";
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(title.value_or(default_title).c_str(), parent_window(call),
                                        action, saving ? "_Save" : "_Open", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, multiple);
        // Asks before overwriting only in save mode.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
        add_filters(chooser, filters);
        if (default_path)
            apply_default_path(chooser, *default_path, saving);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        // From here on, on_file_dialog_response owns this state and deletes it.
        auto* state = new FileDialog{std::move(call), dialog, multiple};
        g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), state);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

struct MessageDialog {
    CommandInvocation call;
};

// Every response, including closing the window, answers true. The state is then freed and the
// dialog widget destroyed.
void on_message_response(GtkDialog* dialog, gint, gpointer data) {
    std::unique_ptr<MessageDialog> state(static_cast<MessageDialog*>(data));
    answer(state->call, Json(true));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Maps "warning" and "error" to their GTK types; any other kind, or none, gives an info dialog.
GtkMessageType message_type(const std::optional<std::string>& kind) {
    if (kind == "warning")
        return GTK_MESSAGE_WARNING;
    if (kind == "error")
        return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

// The native file and message dialogs, shown over the calling window.
class DialogPlugin final : public CommandPlugin {
public:
    DialogPlugin() : CommandPlugin("dialog") {}

private:
    // The product name is copied into the message lambda, so the command does not refer to
    // `context` after registration; it is the default title.
    void register_commands(const ApplicationContext& context) override {
        add_command("open",
                    [](CommandInvocation call) { show_file_dialog(std::move(call), false); });
        add_command("save",
                    [](CommandInvocation call) { show_file_dialog(std::move(call), true); });
        std::string product = context.config.product_name;
        add_command("message", [product](CommandInvocation call) {
            auto message = parse_string_arg(call, "message");
            if (!message)
                return reject(call, message.error());
            const Json& args = call_args(call);
            std::string title = text_member(args, "title").value_or(product);
            std::string ok = text_member(args, "okLabel").value_or("OK");
            GtkMessageType type = message_type(text_member(args, "kind"));
            // The message is copied in as `text`. GTK_BUTTONS_NONE plus one added button gives a
            // single button labelled okLabel, with "OK" as the default.
            run_on_main_thread(std::move(call), [=, text = *message](CommandInvocation call) {
                // Passing the text through "%s" keeps percent signs in the message from being read
                // as format directives.
                GtkWidget* dialog =
                    gtk_message_dialog_new(parent_window(call), GTK_DIALOG_MODAL, type,
                                           GTK_BUTTONS_NONE, "%s", text.c_str());
                gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
                gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
                g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                                 new MessageDialog{std::move(call)});
                gtk_widget_show(dialog);
            });
        });
    }
};

} // namespace

std::unique_ptr<Plugin> make_dialog_plugin() {
    return std::make_unique<DialogPlugin>();
}

} // namespace aerie::plugins
