/*
 * Keeps secrets in the Secret Service through blocking libsecret calls and holds the process-wide
 * service name. Each operation builds an Attrs table from service and account, stops early if
 * either is empty, makes its call and frees what libsecret handed back. get() is lookup() with its
 * two kinds of failure merged into one.
 */
#include "platform/keychain.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace vorlo {

namespace keychain {
namespace {
std::once_flag g_service_once;
std::string g_service;  // written once under g_service_once
std::atomic<bool> g_service_set{false};
}  // namespace

void init(std::string_view bundle_identifier) {
    std::call_once(g_service_once, [&] {
        g_service = std::string(bundle_identifier);
        // Set after the string is written. The release here pairs with the acquire in service(),
        // so a reader that sees true also sees the finished string, without a lock.
        g_service_set.store(true, std::memory_order_release);
    });
}

std::string service() {
    if (g_service_set.load(std::memory_order_acquire)) return g_service;
    return std::string(kDefaultService);
}
}  // namespace keychain

namespace {

// Generic-password items: matched by the two attributes alone, whatever
// schema name another client stored them with.
const SecretSchema* schema() {
    // Static, so the returned pointer stays valid for the whole run. The nullptr entry ends the
    // attribute list.
    static const SecretSchema s = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &s;
}

// The table stores bare pointers into the two strings and frees neither, so they must live as long
// as it does; a copied object would share the table. Owning the strings also supplies the closing
// NUL that a string_view does not promise.
struct Attrs {
    GHashTable* table;
    std::string service, account;
    Attrs(std::string_view s, std::string_view a) : service(s), account(a) {
        table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char*>("service"), service.data());
        g_hash_table_insert(table, const_cast<char*>("account"), account.data());
    }
    ~Attrs() { g_hash_table_unref(table); }
    Attrs(const Attrs&) = delete;
    Attrs& operator=(const Attrs&) = delete;
    bool valid() const { return !service.empty() && !account.empty(); }
};

// An empty list is a null pointer, which GLib accepts, so error paths may pass whatever they hold.
void free_list(GList* items) {
    g_list_free_full(items, g_object_unref);
}

}  // namespace

Lookup OsKeychain::lookup(std::string_view service, std::string_view account) {
    Attrs attrs(service, account);
    if (!attrs.valid()) return Lookup::unavailable();
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL only the first match would come back, and the test for a second
    // item below could never succeed.
    GList* items = secret_password_searchv_sync(
        schema(), attrs.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                       SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    if (error) {
        g_error_free(error);
        free_list(items);
        return Lookup::unavailable();
    }
    if (!items) return Lookup::not_found();
    if (items->next) {  // more than one matching item: ambiguous
        free_list(items);
        return Lookup::unavailable();
    }
    SecretValue* value =
        secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(items->data), nullptr, &error);
    // The value has its own reference, so the items can go before it is read.
    free_list(items);
    if (error || !value) {
        if (error) g_error_free(error);
        if (value) secret_value_unref(value);
        return Lookup::unavailable();
    }
    gsize len = 0;
    const gchar* bytes = secret_value_get(value, &len);
    // Stays Unavailable unless the bytes prove to be valid UTF-8, so an unreadable item is not
    // mistaken for an absent one.
    Lookup out = Lookup::unavailable();
    if (bytes && g_utf8_validate(bytes, static_cast<gssize>(len), nullptr)) {
        out = Lookup::found(std::string(bytes, len));
    }
    secret_value_unref(value);  // libsecret wipes the value's memory on release
    return out;
}

std::optional<std::string> OsKeychain::get(std::string_view service, std::string_view account) {
    auto l = lookup(service, account);
    if (!l.is_found()) return std::nullopt;
    return std::move(l.secret);
}

bool OsKeychain::set(std::string_view service, std::string_view account, std::string_view secret) {
    Attrs attrs(service, account);
    if (!attrs.valid()) return false;
    std::string label = attrs.service + " (" + attrs.account + ")";
    std::string text(secret);
    GError* error = nullptr;
    // Storing with the same attributes in the same collection replaces the item.
    gboolean ok = secret_password_storev_sync(schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                              label.c_str(), text.c_str(), nullptr, &error);
    // Placed before the error test so that both ways out pass through it.
    std::fill(text.begin(), text.end(), '\0');
    if (error) {
        g_error_free(error);
        return false;
    }
    return ok != FALSE;
}

void OsKeychain::remove(std::string_view service, std::string_view account) {
    Attrs attrs(service, account);
    if (!attrs.valid()) return;
    GError* error = nullptr;
    secret_password_clearv_sync(schema(), attrs.table, nullptr, &error);
    if (error) g_error_free(error);
}

}  // namespace vorlo
