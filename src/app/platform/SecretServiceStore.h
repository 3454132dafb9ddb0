#pragma once

#include "cloud/SecureSecretStore.h"

#include <QString>

#include <memory>

namespace quillora {

// Secrets in the desktop's Secret Service (libsecret): one item per key, with the attributes
// "service" = the service name and "account" = the key. Reports no errors: a failed read reads as no
// value, failed deletes and adds are ignored. Used on the main thread only.
class SecretServiceStore : public SecureSecretStore {
public:
    explicit SecretServiceStore(QString service = {});

    [[nodiscard]] std::optional<QString> string(const QString& key) const override;
    // A write deletes the item and adds it again.
    void setString(const std::optional<QString>& value, const QString& key) override;
    void removeAll(const QString& prefix) override;

    // True when a Secret Service answers a lookup without error.
    [[nodiscard]] static bool isAvailable();

    // The store for the application: the Secret Service when one answers, otherwise secrets kept in memory
    // for this run only, with one warning in the log. Tokens never go to a file instead.
    [[nodiscard]] static std::shared_ptr<SecureSecretStore> openForApplication();

private:
    QString m_service;
};

} // namespace quillora
