/*
 * Lets the page check for, download and install updates of the program. `check` asks the
 * configured endpoints in turn for an update document and, when it offers a newer version for the
 * target, adds a `PendingUpdate` to the page's resource table and answers its rid. `download`,
 * `install` and `download_and_install` take that rid: the download streams the package into a
 * staged file beside the install target, sending progress events, and keeps it only once its
 * minisign signature verifies. The install verifies it again and puts it over the target. The
 * public key and the endpoints are read once when the commands are registered, and the install
 * target is fixed when the plugin is built.
 */
#include "framework/plugins/updater/updater_plugin.hpp"

#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "framework/core/json_reader.hpp"
#include "framework/core/program_file.hpp"
#include "framework/core/semver.hpp"
#include "framework/plugins/command_plugin.hpp"
#include "framework/plugins/plugin_factories.hpp"
#include "framework/plugins/updater/https_get.hpp"
#include "framework/plugins/updater/minisign.hpp"
#include "platform/staged_file.hpp"

#include <mutex>
#include <sys/utsname.h>

namespace aerie::plugins {
namespace {

namespace fs = std::filesystem;

// Each progress event carries the page's `onEvent` channel, the event's name and, for all but
// "Finished", its data.
constexpr std::string_view progress_event = "updater:progress";

// An update that a check found, held by the page as a resource until it is installed.
struct PendingUpdate {
    // The running version as configured, and the offered version as the document gives it but
    // without a leading 'v'.
    std::string current_version;
    std::string version;
    // `date` and `body` are null when the document has no `pub_date` or `notes`; `raw` is the
    // whole document.
    Json date;
    Json body;
    std::string url;
    std::string signature;
    Json raw;

    // Held through a whole transfer, so that two commands on one rid never touch `package` at
    // once.
    std::mutex mutex;
    // The downloaded package beside the program's file, kept only once its signature has
    // verified; removed with the update unless installed.
    std::optional<kestrune::platform::StagedFile> package;
};

// For example "linux-x86_64", from the machine field of uname.
std::string default_target() {
    utsname machine{};
    uname(&machine);
    return "linux-" + std::string(machine.machine);
}

// The newer version the document offers for `target`, or nothing when it offers none.
Result<std::shared_ptr<PendingUpdate>> update_from_document(const std::string& text,
                                                            const SemVer& current,
                                                            const std::string& current_text,
                                                            const std::string& target) {
    // The result has three cases: an error for a malformed document, an empty pointer when the
    // version is not newer, and the update otherwise.
    auto read = read_json(text);
    if (!read || !read->is_object())
        return error("the update document is not a JSON object");
    Json document = std::move(*read);
    auto version_text = text_member(document, "version");
    if (!version_text)
        return error("the update document has no version");
    std::string_view bare = *version_text;
    // "v1.2.3" is compared and kept as "1.2.3".
    if (bare.starts_with('v'))
        bare.remove_prefix(1);
    auto version = parse_semver(bare);
    if (!version)
        return error("the update document's version is invalid: " + version.error());
    // The version is compared before any package is looked for. A document that is not newer (for
    // example 1.2.3 against a current 1.2.3) means no update, even when it has no package for the
    // target.
    if (compare_semver(*version, current) <= 0)
        return std::shared_ptr<PendingUpdate>();
    // A missing `platforms` counts as an empty object. So a newer version with no entry for the
    // target is an error rather than "no update".
    const Json& platforms = document.value("platforms", Json::object());
    if (!platforms.is_object() || !platforms.contains(target) || !platforms[target].is_object())
        return error("the update document has no package for " + target);
    auto url = text_member(platforms[target], "url");
    auto signature = text_member(platforms[target], "signature");
    if (!url || !signature)
        return error("the update document's package for " + target + " lacks its url or signature");
    auto update = std::make_shared<PendingUpdate>();
    update->current_version = current_text;
    update->version = std::string(bare);
    update->date = document.value("pub_date", Json(nullptr));
    update->body = document.value("notes", Json(nullptr));
    update->url = *url;
    update->signature = *signature;
    update->raw = document;
    return update;
}

// The answer to `check`; the page passes `rid` back to the download and install commands.
Json update_json(ResourceTable::Rid rid, const PendingUpdate& update) {
    return Json{{"rid", rid},
                {"currentVersion", update.current_version},
                {"version", update.version},
                {"date", update.date},
                {"body", update.body},
                {"rawJson", update.raw}};
}

class UpdaterPlugin final : public CommandPlugin {
public:
    // The file an update replaces is found now, at start, before any update replaced it.
    explicit UpdaterPlugin(UpdaterOptions options)
        : CommandPlugin("updater"), options_(std::move(options)),
          install_target_(options_.install_target ? Result<fs::path>(*options_.install_target)
                                                  : program_file()) {}

private:
    // Endpoints that are not strings are skipped. A missing or unparsable public key is kept as an
    // error, so it shows only when a package is verified.
    void register_commands(const ApplicationContext& context) override {
        const Json& settings = context.config.plugins.value("updater", Json::object());
        if (settings.contains("endpoints") && settings["endpoints"].is_array())
            for (const auto& endpoint : settings["endpoints"])
                if (endpoint.is_string())
                    endpoints_.push_back(endpoint.get<std::string>());
        auto pubkey = text_member(settings, "pubkey");
        public_key_ =
            pubkey ? std::make_shared<Result<MinisignPublicKey>>(parse_minisign_public_key(*pubkey))
                   : std::make_shared<Result<MinisignPublicKey>>(
                         error("the updater has no public key configured"));
        // Kept as text and parsed on each check, so an invalid configured version fails every
        // check.
        current_text_ = context.config.version;

        add_command("check", [this](CommandInvocation call) {
            answer_in_task(std::move(call),
                           [this](const CommandInvocation& call) { return check(call); });
        });
        add_command("download",
                    [this](CommandInvocation call) { transfer(std::move(call), true, false); });
        add_command("install",
                    [this](CommandInvocation call) { transfer(std::move(call), false, true); });
        add_command("download_and_install",
                    [this](CommandInvocation call) { transfer(std::move(call), true, true); });
    }

    // The version and the endpoints are checked before any request is made.
    Result<Json> check(const CommandInvocation& call) {
        auto current = parse_semver(current_text_);
        if (!current)
            return error("the current version is invalid: " + current.error());
        if (endpoints_.empty())
            return error("the updater has no endpoint configured");
        const Json& args = call_args(call);
        // The fields are: the CA file, no headers, a timeout of 0 unless the page gives one, no
        // progress callbacks, and the document size limit.
        HttpsGetOptions get{options_.ca_file,     {}, std::chrono::milliseconds(0), {}, {},
                            update_document_limit};
        // Only string header values are used, and the timeout only when it is an unsigned number.
        if (args.contains("headers") && args["headers"].is_object())
            for (const auto& [name, value] : args["headers"].items())
                if (value.is_string())
                    get.headers.emplace_back(name, value.get<std::string>());
        if (args.contains("timeout") && args["timeout"].is_number_unsigned())
            get.timeout = std::chrono::milliseconds(args["timeout"].get<std::uint64_t>());
        std::string target = text_member(args, "target").value_or(default_target());
        std::string failures;
        // Endpoints are tried in order. One that fails to answer is noted and the next is tried.
        // The first that answers decides: a bad document is an error without asking the rest, and
        // no newer version answers null.
        for (const auto& endpoint : endpoints_) {
            auto document = https_get(endpoint, get);
            if (!document) {
                failures += (failures.empty() ? "" : "; ") + document.error();
                continue;
            }
            auto update = update_from_document(*document, *current, current_text_, target);
            if (!update)
                return std::move(update).take_error();
            if (!*update)
                return Json(nullptr);
            auto rid = app_handle_from_invoke(call).resources().add(*update);
            return update_json(rid, **update);
        }
        // For example "no update endpoint answered: e1; e2", one error for each endpoint.
        return error("no update endpoint answered: " + failures);
    }

    // The rid and its resource are checked before the task starts, so a bad rid is rejected at
    // once.
    void transfer(CommandInvocation call, bool download, bool install) {
        auto rid = parse_u32_arg(call, "rid");
        if (!rid)
            return reject(call, rid.error());
        auto update = app_handle_from_invoke(call).resources().get<PendingUpdate>(*rid);
        if (!update)
            return reject(call, "resource id " + std::to_string(*rid) + " is invalid");
        Json channel = call_args(call).value("onEvent", Json(nullptr));
        // The task holds its own copy of the shared pointer, which keeps the update alive while it
        // runs.
        answer_in_task(std::move(call), [=, this](const CommandInvocation& call) -> Result<Json> {
            // A single lock covers both steps, so `download_and_install` installs exactly the
            // package it fetched.
            std::lock_guard lock(update->mutex);
            if (download) {
                auto fetched = fetch_package(app_handle_from_invoke(call), *update, channel);
                if (!fetched)
                    return std::move(fetched).take_error();
            }
            if (install) {
                auto installed = install_package(*update);
                if (!installed)
                    return std::move(installed).take_error();
            }
            return Json(nullptr);
        });
    }

    // Fails with the key's parse error when no usable key was configured; otherwise checks the
    // staged file's content through its descriptor.
    Status verified(const PendingUpdate& update,
                    const kestrune::platform::StagedFile& package) const {
        if (!*public_key_)
            return error(public_key_->error());
        if (auto checked = verify_minisign_file(**public_key_, update.signature, package.fd());
            !checked)
            return error("the update package is refused: " + checked.error());
        return success();
    }

    Status fetch_package(const ApplicationHandle& app, PendingUpdate& update, const Json& channel) {
        auto report = [&](const char* event, Json data) {
            Json payload{{"channel", channel}, {"event", event}};
            if (!data.is_null())
                payload["data"] = std::move(data);
            // A failure to emit a progress event is ignored and does not stop the download.
            app.emit(progress_event, payload).ok();
        };
        HttpsGetOptions get{
            options_.ca_file,
            {{"Accept", "application/octet-stream"}},
            std::chrono::milliseconds(0),
            [&](std::optional<std::uint64_t> length) {
                // contentLength is null when the server gives no length.
                report("Started", Json{{"contentLength", length ? Json(*length) : Json(nullptr)}});
            },
            [&](std::size_t chunk) {
                report("Progress", Json{{"chunkLength", chunk}});
            },
            options_.package_limit};
        // An earlier download goes: only what this one brings may be installed.
        update.package.reset();
        // An install target that could not be found at start fails every download here.
        if (!install_target_)
            return error(install_target_.error());
        auto package = kestrune::platform::StagedFile::create(*install_target_);
        if (!package)
            return error("the update package cannot be kept beside " + install_target_->string() +
                         ": " + package.error());
        // Each piece is written to the staged file as it arrives, and the result of the append is
        // returned to the fetch.
        auto fetched = https_fetch(update.url, get,
                                   [&](std::string_view piece) { return package->append(piece); });
        if (!fetched)
            return fetched;
        // "Finished" is sent before verification, so the page may see it and the command still
        // fail.
        report("Finished", nullptr);
        // On a failed check the local staged file is dropped, and `update.package` stays empty
        // from the reset above.
        if (auto checked = verified(update, *package); !checked)
            return checked;
        update.package = std::move(*package);
        return success();
    }

    Status install_package(PendingUpdate& update) const {
        if (!update.package)
            return error("the update has not been downloaded");
        if (auto checked = verified(update, *update.package); !checked)
            return checked;
        // The package is dropped whether or not the replacement worked, so a failed install needs
        // a new download.
        auto installed = update.package->replace_target(0755);
        update.package.reset();
        return installed;
    }

    UpdaterOptions options_;
    // Resolved in the constructor, before any update has replaced the program's file.
    Result<fs::path> install_target_;
    std::vector<std::string> endpoints_;
    // Set in `register_commands`; `verified` reads it.
    std::shared_ptr<Result<MinisignPublicKey>> public_key_;
    std::string current_text_;
};

} // namespace

// The options give the CA file, the install target and the package size limit.
std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options) {
    return std::make_unique<UpdaterPlugin>(std::move(options));
}

// Default options: the system's certificate authorities, the running program's file and the 512
// MiB package limit.
std::unique_ptr<Plugin> make_updater_plugin() {
    return make_updater_plugin(UpdaterOptions{});
}

} // namespace aerie::plugins
