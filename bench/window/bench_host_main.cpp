// A window host with one plugin that answers with as many bytes as asked for, or emits an
// event that large, so that the cost of carrying them to the page can be measured on its own.
#include "framework/core/command_results.hpp"
#include "framework/gtk/run.hpp"

#include <algorithm>
#include <cstdio>

namespace {

// An answer of `size` letters written straight where it goes.
aerie::BodyWriter letters(std::size_t size) {
    // The writer is given the body's full size up front. Each call fills the span it is handed
    // with 'k' and returns true. The third member is left empty.
    return {size,
            [](std::size_t, std::span<char> into) {
                std::fill(into.begin(), into.end(), 'k');
                return true;
            },
            {}};
}

class LargeAnswerPlugin final : public aerie::Plugin {
public:
    std::string_view name() const override { return "bench"; }

    // The size comes from the "size" field of a JSON payload. Any other payload, or a payload
    // without that field, gives 0.
    void invoke(std::string_view command, aerie::CommandInvocation call) override {
        const auto* args = std::get_if<aerie::Json>(&call.message.payload);
        const std::size_t size =
            args && args->contains("size") ? (*args)["size"].get<std::size_t>() : 0;
        // bytes answers raw from the writer, text builds the whole JSON string in memory, and
        // written answers as text from the writer. All three carry the same letters by different
        // routes, so their costs can be compared.
        if (command == "bytes")
            return aerie::respond_to_invoke(call.resolver,
                                            aerie::InvokeAnswer::success_raw(letters(size)));
        if (command == "text")
            return aerie::respond_to_invoke(
                call.resolver, aerie::InvokeAnswer::success(aerie::Json(std::string(size, 'k'))));
        if (command == "written")
            return aerie::respond_to_invoke(call.resolver,
                                            aerie::InvokeAnswer::success_text(letters(size)));
        // emit sends the letters to the page as "bench-event" and then answers null. The emit's
        // result is only checked with ok(), and whatever it says, the answer is the same.
        if (command == "emit") {
            call.message.webview.app.emit("bench-event", aerie::OrderedJson(std::string(size, 'k')))
                .ok();
            return aerie::respond_to_invoke(call.resolver,
                                            aerie::InvokeAnswer::success(aerie::Json(nullptr)));
        }
        // Any other command name is rejected.
        aerie::reject(call, "no such bench command");
    }
};

class BlankPage final : public aerie::AssetProvider {
public:
    std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override {
        static constexpr std::string_view page =
            "<!doctype html><html><head><title>bench</title></head><body></body></html>";
        // Only /index.html exists; every other key finds nothing.
        if (key != "/index.html")
            return std::nullopt;
        return std::vector<std::uint8_t>(page.begin(), page.end());
    }
};

} // namespace

int main(int argc, char** argv) {
    aerie::ApplicationContext context;
    context.config.product_name = "bench";
    context.config.identifier = "com.kestrune.bench";
    context.config.windows.push_back(aerie::WindowConfig{});
    context.assets = std::make_shared<BlankPage>();
    // Each command the benchmark page may call is allowed by name: the four bench commands, and
    // the event plugin's listen, unlisten and emit.
    for (const char* command :
         {"plugin:bench|bytes", "plugin:bench|text", "plugin:bench|written", "plugin:bench|emit",
          "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"})
        context.access.allow(command);

    aerie::Builder builder;
    builder.plugin(std::make_unique<LargeAnswerPlugin>());
    auto app = builder.build(std::move(context));
    // A failed build prints its error and exits with 1 before any window opens.
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 1;
    }
    aerie::gtk::run(std::move(*app), argc, argv);
}
