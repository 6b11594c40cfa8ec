#include "auth/commands.hpp"

#include "auth/auth_tokens.hpp"
#include "auth/data_files.hpp"
#include "auth/gateway_port.hpp"
#include "framework/core/argument_readers.hpp"
#include "framework/core/command_results.hpp"
#include "platform/credential_store.hpp"
#include "platform/utf8.hpp"

#include <string>

namespace kestrune::auth {
namespace {

constexpr std::string_view tokens_account = "auth_tokens";
constexpr std::string_view key_account = "gateway_key";
constexpr std::string_view tokens_file = "tokens.json";
constexpr std::string_view key_file = "gateway_key.dat";
constexpr std::string_view port_file = "gateway_port.json";
constexpr std::string_view key_changed_event = "gateway:key-changed";

// The keyring's copy is a convenience beside the data file: its failures only mean that the
// file is the copy that counts.
platform::CredentialResult<std::string> read_credential(std::string_view account) {
    auto entry = platform::CredentialEntry::create(std::string(account));
    if (!entry)
        return entry.error();
    return entry->get_secret();
}

void store_credential(std::string_view account, std::string_view secret) {
    if (auto entry = platform::CredentialEntry::create(std::string(account)))
        (void)entry->set_secret(secret);
}

void delete_credential(std::string_view account) {
    if (auto entry = platform::CredentialEntry::create(std::string(account)))
        (void)entry->delete_secret();
}

aerie::OrderedJson stored_tokens(const aerie::ApplicationHandle& app) {
    if (auto secret = read_credential(tokens_account))
        if (auto tokens = read_auth_tokens(*secret))
            return auth_tokens_json(*tokens);
    if (auto text = read_data_file(app_data_file_path(app, tokens_file)))
        if (auto tokens = read_auth_tokens(*text))
            return auth_tokens_json(*tokens);
    return nullptr;
}

aerie::Json stored_key(const aerie::ApplicationHandle& app) {
    if (auto secret = read_credential(key_account))
        return *secret;
    if (auto text = read_data_file(app_data_file_path(app, key_file)))
        return std::string(platform::trim_unicode(*text));
    return nullptr;
}

// The agent gateway's own settings win over the port kept in the data folder.
std::uint16_t configured_port(const aerie::ApplicationHandle& app) {
    if (auto settings = read_data_file(agent_gateway_settings_path()))
        if (auto port = agent_gateway_port(*settings))
            return *port;
    if (auto text = read_data_file(app_data_file_path(app, port_file)))
        if (auto port = parse_port_text(*text))
            return *port;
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
    std::string text = write_auth_tokens({std::move(*access_token), std::move(*refresh_token)});
    tasks.spawn(
        [app = aerie::app_handle_from_invoke(call), text = std::move(text),
         resolver = call.resolver] {
            store_credential(tokens_account, text);
            write_data_file(app_data_file_path(app, tokens_file), text, FileAccess::owner_only);
            answer_true(resolver);
        },
        call.resolver);
}

void auth_clear_tokens(aerie::CommandInvocation call) {
    auto app = aerie::app_handle_from_invoke(call);
    delete_credential(tokens_account);
    delete_data_file(app_data_file_path(app, tokens_file));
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
            store_credential(key_account, key);
            write_data_file(app_data_file_path(app, key_file), key, FileAccess::owner_only);
            (void)app.emit(key_changed_event, nullptr);
            answer_true(resolver);
        },
        call.resolver);
}

void gateway_clear_key(aerie::CommandInvocation call) {
    auto app = aerie::app_handle_from_invoke(call);
    delete_credential(key_account);
    delete_data_file(app_data_file_path(app, key_file));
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
            write_data_file(app_data_file_path(app, port_file), std::to_string(port),
                            FileAccess::usual);
            answer_true(resolver);
        },
        call.resolver);
}

} // namespace kestrune::auth
