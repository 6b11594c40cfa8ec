/*
 * Serves the page's commands over three stored values. The tokens and the gateway key are each a
 * KeptSecret (a keyring credential plus a data file), and the port is a plain data file. The
 * getters read on the calling thread and answer with JSON, or null when nothing readable is
 * stored. The set commands check their arguments at once and do the write on a pool task,
 * answering true after the write. The clear commands run on the calling thread. Writes report no
 * failure, so every set and clear answers true.
 */
#include "auth/commands.hpp"

#include "auth/auth_tokens.hpp"
#include "auth/data_files.hpp"
#include "auth/gateway_port.hpp"
#include "auth/kept_secret.hpp"
#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "platform/utf8.hpp"

#include <string>

namespace kestrune::auth {
namespace {

constexpr std::string_view tokens_account = "auth_tokens";
constexpr std::string_view key_account = "gateway_key";
// KeptSecret adds ".stale" to these names, so the notes are "tokens.json.stale" and
// "gateway_key.dat.stale" in the same folder.
constexpr std::string_view tokens_file = "tokens.json";
constexpr std::string_view key_file = "gateway_key.dat";
constexpr std::string_view port_file = "gateway_port.json";
constexpr std::string_view key_changed_event = "gateway:key-changed";

KeptSecret tokens_of(const aerie::ApplicationHandle& app) {
    return KeptSecret(app, tokens_account, tokens_file);
}

KeptSecret key_of(const aerie::ApplicationHandle& app) {
    return KeptSecret(app, key_account, key_file);
}

// The keyring is tried first. If the credential is missing, stale, or does not read as tokens, the
// file is tried next. Re-serialising through auth_tokens_json turns the snake-case names and the
// array form into the camel-case object.
aerie::OrderedJson stored_tokens(const aerie::ApplicationHandle& app) {
    const KeptSecret tokens = tokens_of(app);
    if (auto secret = tokens.credential())
        if (auto read = read_auth_tokens(*secret))
            return auth_tokens_json(*read);
    if (auto text = tokens.file())
        if (auto read = read_auth_tokens(*text))
            return auth_tokens_json(*read);
    return nullptr;
}

// The key is not parsed. The credential's text is returned exactly as it is, while the file's text
// is trimmed of Unicode white space, so a file holding "abc\n" answers "abc".
aerie::Json stored_key(const aerie::ApplicationHandle& app) {
    const KeptSecret key = key_of(app);
    if (auto secret = key.credential())
        return *secret;
    if (auto text = key.file())
        return std::string(platform::trim_unicode(*text));
    return nullptr;
}

// The agent gateway's own settings win over the port kept in the data folder.
std::uint16_t configured_port(const aerie::ApplicationHandle& app) {
    // Settings that are missing, unreadable or without an unsigned `port` fall through to the
    // data-folder file rather than failing.
    if (auto settings = read_data_file(agent_gateway_settings_path()))
        if (auto port = agent_gateway_port(*settings))
            return *port;
    if (auto text = read_data_file(app_data_file_path(app, port_file)))
        if (auto port = parse_port_text(*text))
            return *port;
    // 8650 is used when neither source gives a port.
    return default_gateway_port;
}

void answer_true(const aerie::Resolver& resolver) {
    aerie::respond_to_invoke(resolver, aerie::command_result_bool(true));
}

} // namespace

void auth_get_tokens(aerie::CommandInvocation call) {
    auto app = aerie::app_handle_from_invoke(call);
    aerie::respond_to_invoke(
        call.resolver,
        aerie::command_result_json(aerie::Result<aerie::OrderedJson>(stored_tokens(app))));
}

void auth_set_tokens(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto access_token = aerie::parse_string_arg(call, "accessToken");
    if (!access_token)
        return aerie::reject(call, access_token.error());
    auto refresh_token = aerie::parse_optional_arg(call, "refreshToken");
    if (!refresh_token)
        return aerie::reject(call, refresh_token.error());
    // The arguments are checked and serialised before any task is spawned, so a bad argument is
    // rejected without starting one.
    std::string text = write_auth_tokens({std::move(*access_token), std::move(*refresh_token)});
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), text = std::move(text),
         resolver = call.resolver] {
            // set ignores write failures, so the answer is true even when neither copy could be
            // written.
            tokens_of(app).set(text);
            answer_true(resolver);
        },
        call.resolver);
}

void auth_clear_tokens(aerie::CommandInvocation call) {
    // Unlike set, clearing runs on the calling thread before answering.
    tokens_of(aerie::app_handle_from_invoke(call)).clear();
    answer_true(call.resolver);
}

void gateway_get_key(aerie::CommandInvocation call) {
    auto app = aerie::app_handle_from_invoke(call);
    aerie::respond_to_invoke(
        call.resolver, aerie::command_result_json(aerie::Result<aerie::Json>(stored_key(app))));
}

void gateway_set_key(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto key = aerie::parse_string_arg(call, "key");
    if (!key)
        return aerie::reject(call, key.error());
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), key = std::move(*key),
         resolver = call.resolver] {
            // The event is emitted only after the store has changed; its result is discarded.
            key_of(app).set(key);
            (void)app.emit(key_changed_event, nullptr);
            answer_true(resolver);
        },
        call.resolver);
}

void gateway_clear_key(aerie::CommandInvocation call) {
    auto app = aerie::app_handle_from_invoke(call);
    // As in gateway_set_key, the event follows the change and is emitted even if deleting failed.
    key_of(app).clear();
    (void)app.emit(key_changed_event, nullptr);
    answer_true(call.resolver);
}

void gateway_get_port(aerie::CommandInvocation call) {
    auto app = aerie::app_handle_from_invoke(call);
    aerie::respond_to_invoke(call.resolver, aerie::command_result_json(
                                                aerie::Result<aerie::Json>(configured_port(app))));
}

void gateway_set_port(aerie::CommandInvocation call, aerie::TaskPool& tasks) {
    auto port = aerie::parse_u16_arg(call, "port");
    if (!port)
        return aerie::reject(call, port.error());
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), port = *port, resolver = call.resolver] {
            // The port is written as decimal text, which parse_port_text reads back. However,
            // gateway_get_port still answers the agent gateway's own setting whenever that
            // declares a port.
            write_data_file(app_data_file_path(app, port_file), std::to_string(port),
                            FileAccess::usual);
            answer_true(resolver);
        },
        call.resolver);
}

} // namespace kestrune::auth
