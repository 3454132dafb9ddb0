#pragma once

#include "cloud/MemorySecretStore.h"
#include "cloud/SecureSecretStore.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quillora {

// The secret store the application runs with: the desktop's Secret Service once it is known to answer,
// otherwise memory for this run only. Which of the two is found out without waiting on the GUI thread: the
// bus is asked to start the Secret Service and answers when it runs, or when it cannot start it, which for a
// keyring that never comes up is the bus's activation time-out (25 s). Until then nothing is stored yet:
// reads find nothing and writes are kept in memory, then handed to the keyring when it answers. Main thread
// only.
class ApplicationSecretStore : public QObject, public SecureSecretStore {
    Q_OBJECT
    Q_PROPERTY(Backing backing READ backing NOTIFY backingChanged)

public:
    enum class Backing { pending, keyring, memory };
    Q_ENUM(Backing)

    static inline const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");
    static inline const QString kMemoryOnlyNote =
        QStringLiteral("Sign-in will last until you quit: no keyring is available.");

    // Asks the given session bus (none: the application's session bus) and returns at once.
    explicit ApplicationSecretStore(std::optional<QDBusConnection> bus = std::nullopt, QObject* parent = nullptr);
    ~ApplicationSecretStore() override;

    [[nodiscard]] Backing backing() const { return m_backing; }

    [[nodiscard]] std::optional<QString> string(const QString& key) const override;
    bool setString(const std::optional<QString>& value, const QString& key) override;
    void removeAll(const QString& prefix) override;

signals:
    // Once, when the store leaves pending.
    void backingChanged(quillora::ApplicationSecretStore::Backing backing);

private:
    void serviceStarted(bool started);
    [[nodiscard]] SecureSecretStore& current() const;

    Backing m_backing = Backing::pending;
    std::shared_ptr<SecureSecretStore> m_keyring;
    std::shared_ptr<MemorySecretStore> m_memory = std::make_shared<MemorySecretStore>();
};

} // namespace quillora
