// glib uses the name "signals", which Qt defines as a macro: libsecret comes first.
#include <libsecret/secret.h>

#include "platform/SecretServiceStore.h"

#include "cloud/SecretKey.h"

namespace quillora {

namespace {

// The schema shared by the lookups, searches, stores and clears here. Its attribute names must
// match the "service" and "account" strings passed in those argument lists, and the entry with a
// null name ends the attribute list. It is static because callers are handed a pointer to it.
const SecretSchema* schema() {
    static const SecretSchema value = {"org.quillora.rivuder.Credential",
                                       SECRET_SCHEMA_NONE,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// Frees a GError the store deliberately ignores; true when there was one.
bool discard(GError* error) {
    // Callers test the result instead of the pointer, which is dangling once this returns true.
    if (error == nullptr) {
        return false;
    }
    g_error_free(error);
    return true;
}

// True unless the Secret Service failed the removal (an item that does not exist is no failure).
bool clearItem(const QByteArray& service, const QByteArray& account) {
    GError* error = nullptr;
    // The call's own result is false both for an error and for no matching item, so only the error
    // tells the two apart. The last nullptr ends the attribute list and has to stay.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.constData(), "account",
                               account.constData(), nullptr);
    return !discard(error);
}

// A locked collection or item, or an unlock prompt the user dismissed.
bool isLockedError(const GError* error) {
    // The codes mean something only within their domain, so both are compared. Everything else
    // counts as a failure for readAll(), write() and unlockDefaultCollection().
    return (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

} // namespace

SecretServiceStore::SecretServiceStore(QString service)
    : m_service(service.isEmpty() ? SecretKey::service : std::move(service)) {}

std::optional<QString> SecretServiceStore::string(const QString& key) const {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", m_service.toUtf8().constData(),
                                                "account", key.toUtf8().constData(), nullptr);
    // discard() stands first so that an error is freed in any case. A missing item sets no error
    // and gives a null secret, so both cases read as no value.
    if (discard(error) || secret == nullptr) {
        return std::nullopt;
    }
    // Copied first, because libsecret's buffer is gone after secret_password_free().
    const QByteArray bytes(secret);
    secret_password_free(secret);
    // fromUtf8() would put replacement characters in place of invalid bytes and return an altered
    // secret, so such an item reads as no value.
    if (!g_utf8_validate(bytes.constData(), bytes.size(), nullptr)) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

bool SecretServiceStore::setString(const std::optional<QString>& value, const QString& key) {
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = key.toUtf8();
    const bool cleared = clearItem(service, account);
    // Without a value the removal is the whole job and its result is the answer. With one, the
    // result of the store below decides alone.
    if (!value) {
        return cleared;
    }
    const QByteArray label = "Quillora Rivuder: " + account;
    GError* error = nullptr;
    // A locked keyring asks the user to unlock it here; a refused or failed unlock fails the write.
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       value->toUtf8().constData(), nullptr, &error, "service",
                                                       service.constData(), "account", account.constData(), nullptr);
    // discard() has to run before `stored` is looked at, or an error would leak. A store that
    // returns false without an error also counts as not written.
    return !discard(error) && stored;
}

void SecretServiceStore::removeAll(const QString& prefix) {
    const QByteArray service = m_service.toUtf8();
    GError* error = nullptr;
    // SECRET_SEARCH_ALL is needed because a search otherwise returns one match at most. Neither
    // unlocking nor loading secrets is requested, since only the attributes are read here.
    GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               service.constData(), nullptr);
    if (discard(error)) {
        g_list_free_full(items, g_object_unref);
        return;
    }
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(entry->data));
        if (attributes == nullptr) {
            continue;
        }
        const auto* account = static_cast<const gchar*>(g_hash_table_lookup(attributes, "account"));
        // With the prefix "sync/", the account "sync/token" is removed and "mail/token" stays. The
        // comparison is case-sensitive. A removal that fails does not stop the loop.
        if (account != nullptr && QString::fromUtf8(account).startsWith(prefix)) {
            clearItem(service, QByteArray(account));
        }
        g_hash_table_unref(attributes);
    }
    // Frees the list cells and drops the reference held on each item.
    g_list_free_full(items, g_object_unref);
}

SecretServiceStore::Read SecretServiceStore::readAll(bool mayUnlock) const {
    Read read;
    GError* error = nullptr;
    // One search for every item: a locked keyring is asked to unlock once for all of them, not once per item.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS |
                                                      (mayUnlock ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE));
    // Finding nothing is not an error: the outcome stays done with an empty map, which callers can
    // tell from locked or failed.
    GList* items = secret_password_search_sync(schema(), flags, nullptr, &error, "service",
                                               m_service.toUtf8().constData(), nullptr);
    if (error != nullptr) {
        read.outcome = isLockedError(error) ? Outcome::locked : Outcome::failed;
        g_error_free(error);
        g_list_free_full(items, g_object_unref);
        return read;
    }
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        // The search returns retrievables, and only a SecretItem has a lock state to ask for.
        if (SECRET_IS_ITEM(entry->data) && secret_item_get_locked(SECRET_ITEM(entry->data))) {
            // Refused or not asked: nothing is read, and nothing is taken for missing.
            read.outcome = Outcome::locked;
            // Drops what earlier rounds gathered: if two items were read and the third is locked,
            // the result is locked with no values, not two values that look like the full set.
            read.values.clear();
            break;
        }
        GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(entry->data));
        // A SecretItem already carries its secret, loaded by the search flag. Other retrievables
        // are asked one by one, and an error there just leaves the value null.
        SecretValue* value =
            SECRET_IS_ITEM(entry->data)
                ? secret_item_get_secret(SECRET_ITEM(entry->data))
                : secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(entry->data), nullptr, nullptr);
        // Points into the attribute table, which therefore must not be released before the key has
        // been copied into the map.
        const auto* account =
            attributes ? static_cast<const gchar*>(g_hash_table_lookup(attributes, "account")) : nullptr;
        if (account != nullptr && value != nullptr) {
            const gchar* text = secret_value_get_text(value);
            // Null when the secret is not plain text. Such an item is left out without changing
            // the outcome. If two items share an account, the one listed later wins.
            if (text != nullptr) {
                read.values[QString::fromUtf8(account)] = QString::fromUtf8(text);
            }
        }
        if (value != nullptr) {
            secret_value_unref(value);
        }
        if (attributes != nullptr) {
            g_hash_table_unref(attributes);
        }
    }
    g_list_free_full(items, g_object_unref);
    return read;
}

SecretServiceStore::Outcome SecretServiceStore::write(const std::optional<QString>& value, const QString& key,
                                                      bool mayUnlock) {
    // The default collection is unlocked first, so that a refused unlock reads as refused whatever the
    // provider does next (some answer a dismissed prompt for a new item with success and store nothing).
    if (const Outcome unlocked = unlockDefaultCollection(mayUnlock); unlocked != Outcome::done) {
        return unlocked;
    }
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = key.toUtf8();
    GError* error = nullptr;
    // Starts as TRUE for the removal branch, which never sets it: removing an item that does not
    // exist ends as done.
    gboolean stored = TRUE;
    if (!value) {
        secret_password_clear_sync(schema(), nullptr, &error, "service", service.constData(), "account",
                                   account.constData(), nullptr);
    } else {
        const QByteArray label = "Quillora Rivuder: " + account;
        stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                            value->toUtf8().constData(), nullptr, &error, "service",
                                            service.constData(), "account", account.constData(), nullptr);
    }
    if (error == nullptr) {
        // A dismissed prompt is said only by the result.
        return stored ? Outcome::done : Outcome::locked;
    }
    const Outcome outcome = isLockedError(error) ? Outcome::locked : Outcome::failed;
    g_error_free(error);
    return outcome;
}

SecretServiceStore::Outcome SecretServiceStore::unlockDefaultCollection(bool mayUnlock) {
    GError* error = nullptr;
    // The reference obtained here is released at the end; on an error there is none to release,
    // hence the early return.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error != nullptr) {
        g_error_free(error);
        return Outcome::failed;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    Outcome outcome = Outcome::done;
    if (error != nullptr) {
        outcome = Outcome::failed;
        g_error_free(error);
    } else if (collection != nullptr && secret_collection_get_locked(collection)) {
        outcome = Outcome::locked;
        if (mayUnlock) {
            // The list only borrows the collection, so g_list_free() releases the cell and leaves
            // the reference to the unref below.
            GList* objects = g_list_append(nullptr, collection);
            const gint unlocked = secret_service_unlock_sync(service, objects, nullptr, nullptr, &error);
            g_list_free(objects);
            if (error != nullptr) {
                outcome = isLockedError(error) ? Outcome::locked : Outcome::failed;
                // No error and a count of 0 means nothing was unlocked, as after a dismissed
                // prompt, and the outcome stays locked. With the one collection unlocked the count
                // is 1 and the outcome becomes done.
                g_error_free(error);
            } else if (unlocked > 0) {
                outcome = Outcome::done;
            }
        }
    }
    // No default collection yet: storing creates it.
    if (collection != nullptr) {
        g_object_unref(collection);
    }
    g_object_unref(service);
    return outcome;
}

void SecretServiceStore::reconnect() {
    secret_service_disconnect();
}

bool SecretServiceStore::isAvailable() {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", "org.quillora.rivuder.probe",
                                                "account", "probe", nullptr);
    if (secret != nullptr) {
        secret_password_free(secret);
    }
    // Only the error counts: a lookup that finds nothing has still been answered, so it gives
    // true.
    return !discard(error);
}

} // namespace quillora
