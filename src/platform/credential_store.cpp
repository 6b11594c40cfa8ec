/*
 * Stores, reads and deletes one text secret per account in the desktop keyring through libsecret,
 * matched by the attributes "service" and "account". Each operation runs inside with_keyring,
 * which first finds and probes the session bus, so a missing bus fails at once, and then opens the
 * secret service under a Deadline whose cancellable goes to every blocking call. unlock stretches
 * that deadline while the user answers a prompt and then resets it. from_gerror turns GLib and
 * libsecret errors into CredentialError kinds, reporting an unreachable or locked keyring as no
 * access.
 */
#include "platform/credential_store.hpp"

#include "platform/credential_schema.hpp"
#include "platform/utf8.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace kestrune::platform {
namespace {

// A healthy keyring answers in milliseconds; this only bounds a keyring that hangs.
constexpr auto keyring_deadline = std::chrono::seconds(10);
// The user's time to answer the keyring's prompt to unlock it.
constexpr auto prompt_deadline = std::chrono::minutes(2);

// These deleters let unique_ptr release GLib and libsecret objects on every return path; ItemList
// frees the list and drops one reference on each item in it.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

// Cancels its cancellable once the time allowed has passed, unless it is destroyed first.
class Deadline {
public:
    // timer_ is declared last, so the cancellable, mutex, condition, end_ and done_ are all built
    // before the thread that reads them starts.
    explicit Deadline(std::chrono::steady_clock::duration limit)
        : cancellable_(g_cancellable_new()), end_(std::chrono::steady_clock::now() + limit),
          timer_([this] {
              std::unique_lock lock(mutex_);
              // end_ is read again after every wake, so allow() can move the end either way and a
              // spurious wake does not cancel early.
              while (!done_ && std::chrono::steady_clock::now() < end_)
                  changed_.wait_until(lock, end_);
              if (!done_)
                  g_cancellable_cancel(cancellable_.get());
          }) {}
    // Setting done_ under the lock and then joining stops the thread before the members it uses
    // are destroyed.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        timer_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }

    // From now on, `limit` more (unless it has already passed).
    void allow(std::chrono::steady_clock::duration limit) {
        {
            std::lock_guard lock(mutex_);
            // The new end counts from now rather than from the old end. Once the timer has fired,
            // its thread has ended and the cancellable stays cancelled.
            end_ = std::chrono::steady_clock::now() + limit;
        }
        changed_.notify_all();
    }

private:
    GObjectPtr<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point end_;
    bool done_ = false;
    std::thread timer_;
};

CredentialError no_access(std::string reason) {
    return {CredentialError::NoStorageAccess{std::move(reason)}};
}

// Null errors, cancellation by the Deadline, a locked keyring and D-Bus errors for a missing
// service or connection are mapped first. Any other error keeps its GError code and message as a
// PlatformFailure.
CredentialError from_gerror(GErrorPtr error) {
    if (!error)
        return {CredentialError::PlatformFailure{0, "the keyring gave no reason"}};
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return no_access("the keyring did not answer in time");
    if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return no_access(error->message);
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return no_access(error->message);
        default:
            break;
        }
    }
    return {CredentialError::PlatformFailure{error->code, error->message}};
}

// The session bus as GDBus finds it, without its fallback of launching a bus of its own.
std::optional<std::string> session_bus_address() {
    // An empty DBUS_SESSION_BUS_ADDRESS counts as unset.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return std::string(address);
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime_dir || !*runtime_dir)
        return std::nullopt;
    std::string socket = std::string(runtime_dir) + "/bus";
    struct stat info;
    // The fallback path must exist and be a socket; a plain file there is treated as no bus.
    if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    // Escaping keeps characters that are special in D-Bus address syntax from breaking the
    // address; "/run/user/x/bus" becomes "unix:path=/run/user/x/bus".
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

// Runs `body` with the keyring's service and the deadline it keeps to. A bus that cannot be
// reached fails here, before libsecret is asked anything, so that a missing bus costs no
// waiting.
template <class T, class Body> CredentialResult<T> with_keyring(Body body) {
    auto address = session_bus_address();
    if (!address)
        return no_access("no session bus");
    // One deadline covers the probe, the service connection and the body together, unless unlock
    // extends it.
    Deadline deadline(keyring_deadline);
    GError* raw_error = nullptr;
    // A bare connection only tests that the bus answers; it is closed at once, and an error from
    // closing is ignored.
    GObjectPtr<GIOStream> probe(g_dbus_address_get_stream_sync(address->c_str(), nullptr,
                                                               deadline.cancellable(), &raw_error));
    if (!probe) {
        GErrorPtr error(raw_error);
        return no_access(std::string("the session bus is not reachable: ") +
                         (error ? error->message : "unknown error"));
    }
    g_io_stream_close(probe.get(), nullptr, nullptr);
    GObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &raw_error));
    if (!service)
        return from_gerror(GErrorPtr(raw_error));
    // body gets the same deadline, so it can pass on its cancellable and stretch it around
    // prompts.
    return body(service.get(), deadline);
}

// Asks the keyring to unlock `object` (a collection or an item), as desktop programs do: the
// keyring prompts the user for its password. Whether it is unlocked now; a keyring that has no
// way to prompt, or a user who dismisses the prompt or does not answer in time, leaves it
// locked.
bool unlock(SecretService* service, gpointer object, Deadline& deadline) {
    // While the prompt is open, the end moves to two minutes from now. Afterwards the operation
    // gets a fresh keyring_deadline counted from the prompt's end.
    deadline.allow(prompt_deadline);
    // A one-element GList on the stack, only lent to the call.
    GList objects{object, nullptr, nullptr};
    GList* unlocked = nullptr;
    GError* raw_error = nullptr;
    const int count = secret_service_unlock_sync(service, &objects, deadline.cancellable(),
                                                 &unlocked, &raw_error);
    GErrorPtr error(raw_error);
    // The caller owns the list of unlocked objects, so it is freed here; the answer comes from
    // count alone.
    g_list_free_full(unlocked, g_object_unref);
    deadline.allow(keyring_deadline);
    // An error counts as still locked even if count is positive.
    return count > 0 && !error;
}

// The table copies no keys or values, so `account` and the static service string must outlive it;
// its callers use it only within the call.
Attributes attributes_for(const std::string& account) {
    static const std::string service(credential_service);
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    return table;
}

CredentialResult<ItemList> search(SecretService* service, GCancellable* cancellable,
                                  const std::string& account, SecretSearchFlags flags) {
    auto attributes = attributes_for(account);
    GError* raw_error = nullptr;
    ItemList items(secret_service_search_sync(
        service, credential_schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), cancellable, &raw_error));
    if (raw_error)
        return from_gerror(GErrorPtr(raw_error));
    // An empty result becomes NoEntry, so on success callers always get at least one item.
    if (!items)
        return CredentialError{CredentialError::NoEntry{}};
    return items;
}

} // namespace

const SecretSchema* credential_schema() {
    // Built once on first use. `{}` zeroes the remaining attribute slots, and the null name of the
    // first of them ends the attribute list.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.kestrune.app.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

std::string CredentialError::text() const {
    struct Describe {
        std::string operator()(const NoEntry&) const { return "no matching credential"; }
        std::string operator()(const NoStorageAccess& e) const {
            return "no access to the keyring: " + e.reason;
        }
        std::string operator()(const PlatformFailure& e) const {
            return "keyring failure " + std::to_string(e.code) + ": " + e.message;
        }
        std::string operator()(const BadEncoding&) const {
            return "the stored secret is not valid UTF-8";
        }
        std::string operator()(const TooLong& e) const {
            return e.attribute + " is longer than " + std::to_string(e.limit);
        }
        std::string operator()(const Invalid& e) const {
            return e.attribute + " is invalid: " + e.reason;
        }
    };
    return std::visit(Describe{}, detail);
}

// Counts UTF-16 code units without decoding. Each byte that is not a continuation byte (10xxxxxx)
// starts a character and counts one, and a lead byte of 0xF0 or more starts a four-byte sequence,
// which needs a surrogate pair and counts one more. For example, "é😀" (C3 A9, F0 9F 98 80) gives 1
// + 2 = 3. The input must be valid UTF-8, which set_secret checks first.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++units;
        if (byte >= 0xF0)
            ++units;
    }
    return units;
}

CredentialResult<CredentialEntry> CredentialEntry::create(std::string account) {
    if (account.empty())
        return CredentialError{CredentialError::Invalid{"account", "empty"}};
    // attributes_for passes the account through c_str(), so an embedded NUL would cut it short and
    // match a different account.
    if (account.find('\0') != std::string::npos || !is_valid_utf8(account))
        return CredentialError{CredentialError::Invalid{"account", "not plain UTF-8 text"}};
    return CredentialEntry(std::move(account));
}

CredentialStatus CredentialEntry::set_secret(std::string_view secret) const {
    if (!is_valid_utf8(secret))
        return CredentialError{CredentialError::Invalid{"secret", "not valid UTF-8"}};
    // The limit is measured in UTF-16 units, not bytes.
    if (utf16_length(secret) > credential_secret_limit)
        return CredentialError{CredentialError::TooLong{"secret", credential_secret_limit}};
    return with_keyring<CredentialDone>([&](SecretService* service,
                                            Deadline& deadline) -> CredentialStatus {
        GCancellable* cancellable = deadline.cancellable();
        GError* raw_error = nullptr;
        // The default collection is found by its alias; SECRET_COLLECTION_NONE loads none of its
        // items.
        GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &raw_error));
        if (raw_error)
            return from_gerror(GErrorPtr(raw_error));
        // The keyring would create a missing collection only through a prompt of its own.
        if (!collection)
            return no_access("the keyring has no default collection");
        // A prompt is made only when the collection is locked.
        if (secret_collection_get_locked(collection.get()) &&
            !unlock(service, collection.get(), deadline))
            return no_access("the default collection is locked");
        SecretValuePtr value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        auto attributes = attributes_for(account_);
        std::string label =
            "Kestrune credential " + account_ + " of " + std::string(credential_service);
        // Storing with the same attributes into the collection updates a matching item there
        // instead of adding another.
        if (!secret_service_store_sync(service, credential_schema(), attributes.get(),
                                       g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get())),
                                       label.c_str(), value.get(), cancellable, &raw_error))
            return from_gerror(GErrorPtr(raw_error));
        return CredentialDone{};
    });
}

CredentialResult<std::string> CredentialEntry::get_secret() const {
    return with_keyring<std::string>([&](SecretService* service,
                                         Deadline& deadline) -> CredentialResult<std::string> {
        auto items = search(service, deadline.cancellable(), account_, SECRET_SEARCH_LOAD_SECRETS);
        if (!items)
            return items.error();
        // Takes the first unlocked item that has a value. Locked items are skipped without a
        // prompt, so a search that finds only locked items ends as no access.
        for (GList* node = items->get(); node; node = node->next) {
            auto* item = SECRET_ITEM(node->data);
            if (secret_item_get_locked(item))
                continue;
            SecretValuePtr value(secret_item_get_secret(item));
            if (!value)
                continue;
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            // A null value is read as empty text.
            std::string text(bytes ? bytes : "", bytes ? length : 0);
            if (!is_valid_utf8(text))
                return CredentialError{CredentialError::BadEncoding{std::move(text)}};
            return text;
        }
        return no_access("the credential is locked");
    });
}

CredentialStatus CredentialEntry::delete_secret() const {
    return with_keyring<CredentialDone>(
        [&](SecretService* service, Deadline& deadline) -> CredentialStatus {
            auto items = search(service, deadline.cancellable(), account_, SECRET_SEARCH_NONE);
            if (!items)
                return items.error();
            // Every copy goes, a locked one once the keyring is unlocked: one left behind
            // would bring the secret back.
            for (GList* node = items->get(); node; node = node->next) {
                auto* item = SECRET_ITEM(node->data);
                // If unlocking fails partway through the list, the items before it stay deleted.
                if (secret_item_get_locked(item) && !unlock(service, item, deadline))
                    return no_access("the credential is locked");
                GError* raw_error = nullptr;
                if (!secret_item_delete_sync(item, deadline.cancellable(), &raw_error))
                    return from_gerror(GErrorPtr(raw_error));
            }
            return CredentialDone{};
        });
}

} // namespace kestrune::platform
