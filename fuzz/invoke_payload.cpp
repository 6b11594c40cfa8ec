// A call's body as the invoke channel reads it, then the arguments of each of the 31 commands
// as their tasks read them. The channel takes exactly the JSON texts whose value writes and
// reads back the same; each argument reader agrees with the argument types of the command
// table, and the first argument that does not fit is the one the call is refused for.
#include "framework/core/argument_readers.hpp"
#include "framework/core/json_reader.hpp"
#include "kragent/run_request.hpp"
#include "property.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

namespace {

using aerie::Json;

// The kinds of argument the command table uses. Only the two optional kinds accept a null value or
// a missing key; the others need a value of their own shape.
enum class Type { text, optional_text, u16, u32, optional_u64, run_payload };

struct Argument {
    const char* key;
    Type type;
};

// Arguments are listed in the order the checks read them. check_command stops at the first one
// that fails, so this order decides which error a refused call must give.
struct Command {
    const char* name;
    std::vector<Argument> arguments;
};

// The table is built once, on the first call. Its size of 31 must match the number of entries
// written below.
const std::array<Command, 31>& commands() {
    static const std::array<Command, 31> table{{
        {"fs_read_dir", {{"dirPath", Type::text}}},
        {"fs_read_file", {{"filePath", Type::text}, {"encoding", Type::optional_text}}},
        {"fs_write_file",
         {{"filePath", Type::text}, {"content", Type::text}, {"encoding", Type::optional_text}}},
        {"fs_create_dir", {{"dirPath", Type::text}}},
        {"fs_delete_item", {{"targetPath", Type::text}}},
        {"fs_move_item", {{"srcPath", Type::text}, {"destPath", Type::text}}},
        {"fs_watch_vault", {{"targetPath", Type::text}}},
        {"fs_unwatch_vault", {{"targetPath", Type::text}}},
        {"fs_search_vault_files",
         {{"vaultPath", Type::text},
          {"query", Type::optional_text},
          {"limit", Type::optional_u64}}},
        {"terminal_create_session", {{"cwd", Type::optional_text}}},
        {"terminal_kill_session", {{"sessionId", Type::text}}},
        {"terminal_rename_session", {{"sessionId", Type::text}, {"name", Type::text}}},
        {"terminal_send_input", {{"sessionId", Type::text}, {"data", Type::text}}},
        {"terminal_resize", {{"sessionId", Type::text}, {"cols", Type::u16}, {"rows", Type::u16}}},
        {"kragent_run_request", {{"data", Type::run_payload}}},
        {"kragent_abort_run", {{"chatId", Type::text}}},
        {"auth_get_tokens", {}},
        {"auth_set_tokens", {{"accessToken", Type::text}, {"refreshToken", Type::optional_text}}},
        {"auth_clear_tokens", {}},
        {"gateway_get_key", {}},
        {"gateway_set_key", {{"key", Type::text}}},
        {"gateway_clear_key", {}},
        {"gateway_get_port", {}},
        {"gateway_set_port", {{"port", Type::u16}}},
        {"installer_check_command", {{"command", Type::text}}},
        {"installer_run_install", {{"command", Type::text}}},
        {"installer_write_log", {{"line", Type::text}}},
        {"installer_get_diagnostics", {}},
        {"ports_list", {}},
        {"ports_stop", {{"pid", Type::u32}}},
        {"ports_open_external", {{"url", Type::text}}},
    }};
    return table;
}

// A JSON integer is held either as unsigned or as signed, so both forms are tested. A float is
// refused even when it is whole, since neither branch accepts it. For example, -1 fails the
// non-negative test, and 70000 fails against 65535.
bool is_whole_number_up_to(const Json& value, std::uint64_t max) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= max;
    return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
           static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max;
}

// Whether the value under `key` fits `type` by the command table's rules (null or no value
// for a missing key).
bool fits(const Json* value, Type type) {
    // A missing key, or null for an optional type, settles the answer before the type is looked
    // at: it fits only when the argument is optional.
    bool optional = type == Type::optional_text || type == Type::optional_u64;
    if (!value || (optional && value->is_null()))
        return optional;
    switch (type) {
    case Type::text:
    case Type::optional_text:
        return value->is_string();
    case Type::u16:
        return is_whole_number_up_to(*value, 65535);
    case Type::u32:
        return is_whole_number_up_to(*value, 4294967295u);
    case Type::optional_u64:
        return is_whole_number_up_to(*value, UINT64_MAX);
    // Any present value counts as fitting here. The real check for this type is made against
    // read_run_request in read_argument.
    case Type::run_payload:
        return true;
    }
    return false;
}

// Reads one argument as the command's task does; the error text when it fails.
std::optional<std::string> read_argument(aerie::CommandInvocation& call, const Argument& argument) {
    // Turns a reader's result into no text on success, or into its error text on failure.
    auto failure = [](auto read) -> std::optional<std::string> {
        if (read)
            return std::nullopt;
        return read.error();
    };
    switch (argument.type) {
    case Type::text:
        return failure(aerie::parse_string_arg(call, argument.key));
    case Type::optional_text:
        return failure(aerie::parse_optional_arg(call, argument.key));
    case Type::u16:
        return failure(aerie::parse_u16_arg(call, argument.key));
    case Type::u32:
        return failure(aerie::parse_u32_arg(call, argument.key));
    case Type::optional_u64:
        return failure(aerie::parse_optional_u64_arg(call, argument.key));
    case Type::run_payload: {
        auto data = aerie::take_json_arg(call, argument.key);
        if (!data)
            return data.error();
        // A copy is kept before the value is moved into read_run_request, so the fields it
        // produced can still be compared against the input.
        Json original = *data;
        auto request = kestrune::kragent::read_run_request(std::move(*data));
        if (!request)
            return aerie::invalid_args_text(call.message.command, argument.key, request.error());
        // An object payload is compared by its named keys. Any other accepted form must be a
        // 9-element array whose element at index 4 is the body.
        if (original.is_object()) {
            FUZZ_PROPERTY(original["chat_id"] == request->chat_id &&
                          original["url"] == request->url);
            FUZZ_PROPERTY(request->body == original["body"]);
        } else {
            FUZZ_PROPERTY(original.is_array() && original.size() == 9);
            FUZZ_PROPERTY(request->body == original[4]);
        }
        return std::nullopt;
    }
    }
    // Reached only if the type holds a value outside the enum.
    return "unknown type";
}

void check_command(const Command& command, const aerie::InvokePayload& payload) {
    aerie::CommandInvocation call;
    call.message.command = command.name;
    call.message.payload = payload;
    const Json* object = std::get_if<Json>(&payload);
    // A JSON payload that is not an object has no keys. Every argument then looks missing, so only
    // optional arguments can pass.
    if (object && !object->is_object())
        object = nullptr;
    for (const auto& argument : command.arguments) {
        const Json* value = nullptr;
        if (object && object->contains(argument.key))
            value = &(*object)[argument.key];
        // The reader runs even when the key is absent, so that its "missing key" error can be
        // checked too.
        auto failed = read_argument(call, argument);
        std::string prefix =
            "invalid args `" + std::string(argument.key) + "` for command `" + command.name + "`: ";
        // A bytes payload must fail on the first argument with the bytes message, and nothing
        // after that is checked. Commands with no arguments never reach this point.
        if (std::holds_alternative<aerie::Bytes>(payload)) {
            FUZZ_PROPERTY(failed && failed->ends_with(" but the IPC call used a bytes payload"));
            return;
        }
        // For run_payload with a present value, fits is always true, so the comparison would say
        // nothing. In that case it is made only when the key is missing.
        if (argument.type != Type::run_payload || !value)
            FUZZ_PROPERTY(failed.has_value() != fits(value, argument.type));
        if (failed) {
            FUZZ_PROPERTY(failed->starts_with(prefix) && failed->size() > prefix.size());
            // For example, gateway_set_port with no "port" key must fail with exactly "invalid
            // args `port` for command `gateway_set_port`: command gateway_set_port missing
            // required key port".
            if (!value)
                FUZZ_PROPERTY(*failed == prefix + "command " + command.name +
                                             " missing required key " + argument.key);
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Roughly one input in sixteen, those whose first value maps to 0 in the range 0 to 15, is
    // sent as a bytes payload.
    bool as_bytes = input.ConsumeIntegralInRange<int>(0, 15) == 0;
    std::string body = input.ConsumeRemainingBytesAsString();

    // The payload starts out as the body's raw bytes. It is replaced by the parsed JSON only when
    // the body is to be read as JSON.
    aerie::InvokePayload payload = aerie::Bytes(body.begin(), body.end());
    if (!as_bytes) {
        auto read = aerie::read_call_payload("fuzz", body);
        // For a refused body, only the prefix of its error is checked, and no command is run.
        if (!read) {
            FUZZ_PROPERTY(read.error().starts_with("the body of the call to fuzz "));
            return 0;
        }
        // An accepted body never contains a NUL byte.
        FUZZ_PROPERTY(body.find('\0') == std::string::npos);
        // What the channel takes it can write and take again as the same value.
        auto again = aerie::read_json(read->dump());
        FUZZ_PROPERTY(again && *again == *read);
        payload = std::move(*read);
    }
    // Every command is checked against the same payload, each with an invocation of its own.
    for (const auto& command : commands())
        check_command(command, payload);
    return 0;
}
