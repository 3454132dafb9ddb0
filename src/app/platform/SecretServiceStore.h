#pragma once

#include "cloud/SecureSecretStore.h"

#include <QString>

#include <map>
#include <memory>

namespace quillora {

// Secrets in the desktop's Secret Service (libsecret): one item per key, with the attributes
// "service" = the service name and "account" = the key. Reports no errors: a failed read reads as no
// value, failed deletes and adds are ignored. Every call waits for the service (a whole unlock prompt, or the
// bus's time-out for a hung daemon): the application calls it on its keyring thread only.
class SecretServiceStore : public SecureSecretStore {
public:
    explicit SecretServiceStore(QString service = {});

    [[nodiscard]] std::optional<QString> string(const QString& key) const override;
    // A write deletes the item and adds it again.
    bool setString(const std::optional<QString>& value, const QString& key) override;
    void removeAll(const QString& prefix) override;

    enum class Outcome { done, locked, failed };
    struct Read {
        Outcome outcome = Outcome::done;
        std::map<QString, QString> values;
    };
    // Every item of the service at once, by key. With mayUnlock a locked keyring is asked to unlock once;
    // locked items that stay locked make the whole read locked, with no values.
    [[nodiscard]] Read readAll(bool mayUnlock) const;
    // Replaces (or with no value removes) one item; says whether the keyring took it. A locked keyring is asked
    // to unlock only with mayUnlock (the user acted), and otherwise left as it is: locked, nothing written.
    Outcome write(const std::optional<QString>& value, const QString& key, bool mayUnlock);
    // Drops libsecret's shared connection to the Secret Service, which stays bound to the provider it first
    // met: the next call asks the name's owner of that moment.
    static void reconnect();

    // True when a Secret Service answers a lookup without error. Waits for the bus to start one where none
    // runs yet: the application asks ApplicationSecretStore instead.
    [[nodiscard]] static bool isAvailable();

private:
    // Unlocks the default collection where it is locked, asking the user only with mayUnlock.
    static Outcome unlockDefaultCollection(bool mayUnlock);

    QString m_service;
};

} // namespace quillora
