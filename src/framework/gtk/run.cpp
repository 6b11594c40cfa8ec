#include "framework/gtk/run.hpp"

#include "framework/core/program_file.hpp"
#include "framework/gtk/app_origin.hpp"
#include "framework/gtk/app_scheme.hpp"
#include "framework/gtk/automation.hpp"
#include "framework/gtk/page_channel.hpp"
#include "framework/gtk/page_script.hpp"
#include "framework/gtk/toolkit_window_host.hpp"
#include "framework/gtk/web_context.hpp"
#include "framework/gtk/web_extension_file.hpp"
#include "framework/gtk/webview_page_host.hpp"
#include "framework/gtk/window_factory.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace aerie::gtk {
namespace {

// What the signal handlers of the windows reach.
struct RunningHost {
    Application& app;
    WindowRegistry& windows;
    ToolkitWindowHost& host;
    WebviewPageHost& events;
    const PageChannel& channel;
    std::string extension_folder;
};

[[noreturn]] void fail_start(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void on_window_destroyed(GtkWidget* window, gpointer data) {
    auto* running = static_cast<RunningHost*>(data);
    if (running->windows.remove(GTK_WINDOW(window)) == 0)
        running->host.end_loop({0, false});
}

// A new page in the view: the listeners of the page it replaced are gone with it (a page that
// comes back from the back-forward cache registers its listeners again). A page of the
// application's origin that loaded without the extension could never reach the program.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* running = static_cast<RunningHost*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        if (auto label = running->windows.label_of(view)) {
            running->app.events().forget_webview(*label);
            running->events.forget(*label);
        }
        return;
    }
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_FINISHED && uri && is_app_origin(uri) &&
        !running->channel.extension_seen())
        fail_start("the web-process extension did not load from " + running->extension_folder +
                   "; the page cannot reach the program");
}

// Starts `program` in this process: the file an update may have replaced since the start, not
// the image this process runs.
[[noreturn]] void restart_program(const std::string& program,
                                  const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    std::perror("unable to restart the program");
    std::_Exit(1);
}

} // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    // The toolkit removes what it takes from the array it is given: a copy, so that a restart
    // starts the program with its arguments as they came.
    std::vector<char*> copy(argv, argv + argc);
    copy.push_back(nullptr);
    int count = argc;
    char** arguments = copy.data();
    gtk_parse_args(&count, &arguments);
    return {arguments + std::min(count, 1), arguments + count};
}

void run(std::unique_ptr<Application> app, int argc, char** argv) {
    const std::vector<std::string> original_args(argv, argv + argc);
    const Result<std::filesystem::path> program = program_file();
    const bool automation = std::find(original_args.begin(), original_args.end(),
                                      automation_argument) != original_args.end();
    gtk_init(&argc, &argv);

    // Outlives the queue, whose tasks may hold bodies on loan.
    SegmentPool segments;
    MainThreadQueue main_thread;
    WindowRegistry windows;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    ToolkitWindowHost host(loop, windows, main_thread);
    auto page_events = std::make_shared<WebviewPageHost>(windows, main_thread, segments);
    PageChannel channel(*app, windows, main_thread, segments, *page_events);
    const ApplicationContext& context = app->context();
    auto extension = provide_web_extension(app->handle().paths(), embedded_web_extension());
    if (!extension)
        fail_start("unable to provide the web-process extension: " + extension.error());
    RunningHost running{*app, windows, host, *page_events, channel, extension->string()};

    WebKitWebContext* web_context = make_web_context(app->handle().paths());
    webkit_web_context_set_web_extensions_directory(web_context, extension->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        web_context, g_variant_new("(s)", std::string(app_origin).c_str()));
    register_app_scheme(web_context, *context.assets);
    if (automation)
        allow_automation(web_context, windows);
    app->events().attach(page_events);

    std::vector<std::pair<WebKitWebView*, std::string>> pages;
    for (const WindowConfig& config : context.config.windows) {
        if (!config.create)
            continue;
        WindowParts parts{web_context,
                          {core_page_script(config.label)},
                          context.window_icon.rgba.empty() ? nullptr : &context.window_icon,
                          context.config.product_name,
                          automation};
        parts.page_scripts.insert(parts.page_scripts.end(), context.global_scripts.begin(),
                                  context.global_scripts.end());
        OpenedWindow opened = open_window(config, parts);
        windows.add(config.label, opened.window, opened.view);
        g_signal_connect(opened.window, "destroy", G_CALLBACK(on_window_destroyed), &running);
        g_signal_connect(opened.view, "load-changed", G_CALLBACK(on_load_changed), &running);
        channel.attach(opened.view);
        pages.emplace_back(opened.view, app_page_url(config.url));
    }
    app->attach_window_host(&host);

    // The context shares its provider read-only; starting it is the one step that is not.
    context.assets->on_start(app->handle());
    if (auto hook = app->run_setup(); !hook)
        fail_start(hook.error());
    for (const auto& [view, url] : pages)
        webkit_web_view_load_uri(view, url.c_str());

    g_main_loop_run(loop);
    app->shutdown();
    app->attach_window_host(nullptr);
    const LoopEnding ending = host.ending();
    if (ending.restart)
        restart_program(program ? program->string() : "/proc/self/exe", original_args);
    std::exit(ending.code);
}

} // namespace aerie::gtk
