/*
 * Registers the web view commands. These list the open webviews, give a webview's size and
 * position with its scale factor, open or close the developer tools, and open a print dialog. The
 * labels and the set of windows with developer tools come from the configuration when the commands
 * are registered, and each command keeps its own copy of them.
 */
#include "framework/core/argument_readers.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/gtk_queries.hpp"
#include "framework/plugins/plugin_factories.hpp"

#include <set>

namespace aerie::plugins {
namespace {

// The web view queries, the developer tools toggle and printing.
class WebviewPlugin final : public CommandPlugin {
public:
    WebviewPlugin() : CommandPlugin("webview") {}

private:
    void register_commands(const ApplicationContext& context) override {
        std::vector<std::string> labels;
        for (const auto& window : context.config.windows)
            labels.push_back(window.label);
        add_command("get_all_webviews", [labels](CommandInvocation call) {
            // Each configured label that has a native webview is reported, with the same text as
            // its window label and its label.
            run_on_main_thread(std::move(call), [labels](CommandInvocation call) {
                Json open = Json::array();
                for (const auto& label : labels)
                    if (app_handle_from_invoke(call).window_host()->native_webview(label))
                        open.push_back(Json{{"windowLabel", label}, {"label", label}});
                answer(call, open);
            });
        });
        add_command("webview_size", [](CommandInvocation call) {
            // The widget's allocation and scale factor go to `physical_size`.
            answer_with_webview(
                std::move(call), [](WebKitWebView* view, GtkWindow*) -> Result<Json> {
                    GtkAllocation area;
                    gtk_widget_get_allocation(GTK_WIDGET(view), &area);
                    return physical_size(area.width, area.height,
                                         gtk_widget_get_scale_factor(GTK_WIDGET(view)));
                });
        });
        add_command("webview_position", [](CommandInvocation call) {
            answer_with_webview(
                std::move(call), [](WebKitWebView* view, GtkWindow*) -> Result<Json> {
                    GtkAllocation area;
                    gtk_widget_get_allocation(GTK_WIDGET(view), &area);
                    // The allocation's x and y are taken as they stand, with the scale factor.
                    return physical_position(area.x, area.y,
                                             gtk_widget_get_scale_factor(GTK_WIDGET(view)));
                });
        });
        std::set<std::string> devtools;
        for (const auto& window : context.config.windows)
            if (window.devtools)
                devtools.insert(window.label);
        add_command("internal_toggle_devtools", [devtools](CommandInvocation call) {
            // The calling webview's label is checked, and a refusal is answered as an error, not a
            // rejection.
            if (!devtools.contains(call.message.webview.webview_label))
                return answer(call, error("developer tools are not enabled for this webview"));
            answer_with_webview(
                std::move(call), [](WebKitWebView* view, GtkWindow*) -> Result<Json> {
                    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
                    // The inspector counts as open when it has a web view of its own; the command
                    // then closes it, and otherwise shows it.
                    if (webkit_web_inspector_get_web_view(inspector))
                        webkit_web_inspector_close(inspector);
                    else
                        webkit_web_inspector_show(inspector);
                    return Json(nullptr);
                });
        });
        add_command("print", [](CommandInvocation call) {
            answer_with_webview(
                std::move(call), [](WebKitWebView* view, GtkWindow* window) -> Result<Json> {
                    // The dialog is run for the window, and the operation is released once the
                    // call returns.
                    WebKitPrintOperation* operation = webkit_print_operation_new(view);
                    webkit_print_operation_run_dialog(operation, window);
                    g_object_unref(operation);
                    return Json(nullptr);
                });
        });
    }
};

} // namespace

std::unique_ptr<Plugin> make_webview_plugin() {
    return std::make_unique<WebviewPlugin>();
}

} // namespace aerie::plugins
