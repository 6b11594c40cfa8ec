/*
 * Implements the image commands and the resources close command. Images come from raw pixels or
 * are decoded with gdk-pixbuf from bytes or a file. Each one is converted to packed RGBA and
 * stored in the application's resource table, and its id is the answer. The rgba and size commands
 * look an image up by that id, and resources close removes an id.
 */
#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/plugin_factories.hpp"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace aerie::plugins {
namespace {

// An image the page holds by resource id: RGBA pixels, row by row.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// gdk_pixbuf_add_alpha gives a new pixbuf with an alpha channel, so each pixel takes 4 bytes. Rows
// are copied without their padding: a width of 3 copies 12 bytes per row whether the stride is 12
// or 16. The caller keeps `loaded`; only the added pixbuf is released here.
Result<Image> image_from_pixbuf(GdkPixbuf* loaded) {
    if (!loaded)
        return error("unsupported image format");
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    if (!pixbuf)
        return error("unsupported image format");
    Image image{static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf)),
                {}};
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (std::uint32_t y = 0; y < image.height; ++y)
        image.rgba.insert(image.rgba.end(), pixels + y * stride,
                          pixels + y * stride + image.width * 4);
    g_object_unref(pixbuf);
    return image;
}

// Accepts only a JSON array of integers from 0 to 255. Anything else, including a value that is
// not an array, is rejected with the invalid-arguments text for that key.
Result<std::vector<std::uint8_t>> byte_array(const CommandInvocation& call, std::string_view key) {
    auto value = parse_json_arg(call, key);
    if (!value)
        return std::move(value).take_error();
    const Json& list = **value;
    auto is_byte = [](const Json& item) {
        return item.is_number_integer() && item.get<std::int64_t>() >= 0 &&
               item.get<std::int64_t>() <= 255;
    };
    if (!list.is_array() || !std::all_of(list.begin(), list.end(), is_byte))
        return error(invalid_args_text(call.message.command, key,
                                       json_mismatch(list, "a sequence of bytes")));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(list.size());
    for (const auto& item : list)
        bytes.push_back(item.get<std::uint8_t>());
    return bytes;
}

// Passes an error through; otherwise stores the image and answers with its new resource id.
Result<Json> stored(const CommandInvocation& call, Result<Image> image) {
    if (!image)
        return std::move(image).take_error();
    return Json(
        app_handle_from_invoke(call).resources().add(std::make_shared<Image>(std::move(*image))));
}

// Rejects a missing id and an id with no Image behind it.
Result<std::shared_ptr<Image>> image_arg(const CommandInvocation& call) {
    auto rid = parse_u32_arg(call, "rid");
    if (!rid)
        return std::move(rid).take_error();
    if (auto image = app_handle_from_invoke(call).resources().get<Image>(*rid))
        return image;
    return error("resource id " + std::to_string(*rid) + " is invalid");
}

// Images from pixels, encoded bytes or files, held as resources.
class ImagePlugin final : public CommandPlugin {
public:
    ImagePlugin() : CommandPlugin("image") {}

private:
    void register_commands(const ApplicationContext&) override {
        add_command("new", [](CommandInvocation call) {
            auto rgba = byte_array(call, "rgba");
            if (!rgba)
                return reject(call, rgba.error());
            auto width = parse_u32_arg(call, "width");
            if (!width)
                return reject(call, width.error());
            auto height = parse_u32_arg(call, "height");
            if (!height)
                return reject(call, height.error());
            // The size is computed in 64 bits. For example, 2x3 needs exactly 24 bytes.
            if (rgba->size() != std::uint64_t(*width) * *height * 4)
                return reject(call, "the pixels do not fill a " + std::to_string(*width) + "x" +
                                        std::to_string(*height) + " RGBA image");
            // Stored on the calling thread, without a task.
            answer(call, stored(call, Image{*width, *height, std::move(*rgba)}));
        });
        add_command("from_bytes", [](CommandInvocation call) {
            auto bytes = byte_array(call, "bytes");
            if (!bytes)
                return reject(call, bytes.error());
            answer_in_task(
                std::move(call), [bytes = std::move(*bytes)](const CommandInvocation& call) {
                    // The pixbuf belongs to the loader, so image_from_pixbuf copies its pixels
                    // before the loader is released. When writing failed, the loader is closed
                    // before its release.
                    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
                    bool written =
                        gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
                    auto image =
                        image_from_pixbuf(written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr);
                    if (!written)
                        gdk_pixbuf_loader_close(loader, nullptr);
                    g_object_unref(loader);
                    return stored(call, std::move(image));
                });
        });
        add_command("from_path", [](CommandInvocation call) {
            auto path = parse_string_arg(call, "path");
            if (!path)
                return reject(call, path.error());
            answer_in_task(
                std::move(call), [path = *path](const CommandInvocation& call) -> Result<Json> {
                    GError* failure = nullptr;
                    // The GError's message becomes the rejection text, and clearing the error
                    // frees it.
                    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &failure);
                    if (!pixbuf) {
                        std::string text = failure ? failure->message : "cannot read the image";
                        g_clear_error(&failure);
                        return error(text);
                    }
                    auto image = image_from_pixbuf(pixbuf);
                    // The pixbuf loaded from the file is owned here, and is released after its
                    // pixels are copied.
                    g_object_unref(pixbuf);
                    return stored(call, std::move(image));
                });
        });
        add_command("rgba", [](CommandInvocation call) {
            auto image = image_arg(call);
            if (!image)
                return reject(call, image.error());
            const auto& rgba = (*image)->rgba;
            // Answers with the raw pixel bytes, not a JSON array.
            respond_to_invoke(call.resolver,
                              InvokeAnswer::success_raw(std::string(rgba.begin(), rgba.end())));
        });
        add_command("size", [](CommandInvocation call) {
            auto image = image_arg(call);
            if (!image)
                return reject(call, image.error());
            answer(call, Json{{"width", (*image)->width}, {"height", (*image)->height}});
        });
    }
};

// Releases what the page holds by resource id.
class ResourcesPlugin final : public CommandPlugin {
public:
    ResourcesPlugin() : CommandPlugin("resources") {}

private:
    void register_commands(const ApplicationContext&) override {
        add_command("close", [](CommandInvocation call) {
            auto rid = parse_u32_arg(call, "rid");
            if (!rid)
                return reject(call, rid.error());
            // The id is closed without checking what kind of resource it holds; an unknown id is
            // rejected.
            if (!app_handle_from_invoke(call).resources().close(*rid))
                return reject(call, "resource id " + std::to_string(*rid) + " is invalid");
            answer(call, Json(nullptr));
        });
    }
};

} // namespace

std::unique_ptr<Plugin> make_image_plugin() {
    return std::make_unique<ImagePlugin>();
}

std::unique_ptr<Plugin> make_resources_plugin() {
    return std::make_unique<ResourcesPlugin>();
}

} // namespace aerie::plugins
