// glib uses the name "signals", which Qt defines as a macro: libsecret comes first.
#include <libsecret/secret.h>

#include "platform/SecretServiceStore.h"

#include "cloud/MemorySecretStore.h"
#include "cloud/SecretKey.h"

#include <QLoggingCategory>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcSecrets, "org.quillora.rivuder.lifecycle")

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
    if (error == nullptr) {
        return false;
    }
    g_error_free(error);
    return true;
}

void clearItem(const QByteArray& service, const QByteArray& account) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.constData(), "account",
                               account.constData(), nullptr);
    discard(error);
}

} // namespace

SecretServiceStore::SecretServiceStore(QString service)
    : m_service(service.isEmpty() ? SecretKey::service : std::move(service)) {}

std::optional<QString> SecretServiceStore::string(const QString& key) const {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", m_service.toUtf8().constData(),
                                                "account", key.toUtf8().constData(), nullptr);
    if (discard(error) || secret == nullptr) {
        return std::nullopt;
    }
    const QByteArray bytes(secret);
    secret_password_free(secret);
    if (!g_utf8_validate(bytes.constData(), bytes.size(), nullptr)) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

void SecretServiceStore::setString(const std::optional<QString>& value, const QString& key) {
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = key.toUtf8();
    clearItem(service, account);
    if (!value) {
        return;
    }
    const QByteArray label = "Quillora Rivuder: " + account;
    GError* error = nullptr;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value->toUtf8().constData(),
                               nullptr, &error, "service", service.constData(), "account", account.constData(),
                               nullptr);
    discard(error);
}

void SecretServiceStore::removeAll(const QString& prefix) {
    const QByteArray service = m_service.toUtf8();
    GError* error = nullptr;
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
        if (account != nullptr && QString::fromUtf8(account).startsWith(prefix)) {
            clearItem(service, QByteArray(account));
        }
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
}

bool SecretServiceStore::isAvailable() {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", "org.quillora.rivuder.probe",
                                                "account", "probe", nullptr);
    if (secret != nullptr) {
        secret_password_free(secret);
    }
    return !discard(error);
}

std::shared_ptr<SecureSecretStore> SecretServiceStore::openForApplication() {
    if (isAvailable()) {
        return std::make_shared<SecretServiceStore>();
    }
    qCWarning(lcSecrets) << "No Secret Service answers: sign-in is kept in memory for this run only";
    return std::make_shared<MemorySecretStore>();
}

} // namespace quillora
