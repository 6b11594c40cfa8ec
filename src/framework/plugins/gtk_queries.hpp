#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/result.hpp"

#include <functional>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace aerie::plugins {

// Answers the call with `query` over the window named by the call's "label" argument (the
// calling window when absent), run on the main thread.
void answer_with_window(CommandInvocation call, std::function<Result<Json>(GtkWindow*)> query);

// The same over a web view and its window.
void answer_with_webview(CommandInvocation call,
                         std::function<Result<Json>(WebKitWebView*, GtkWindow*)> query);

Json physical_size(int width, int height, int scale);
Json physical_position(int x, int y, int scale);
Json monitor_json(GdkMonitor* monitor);

} // namespace aerie::plugins
