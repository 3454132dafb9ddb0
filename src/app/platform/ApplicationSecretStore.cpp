#include "platform/ApplicationSecretStore.h"

#include "platform/SecretServiceStore.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QTimer>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcSecrets, "org.quillora.rivuder.lifecycle")

// Longer than any bus's activation time-out: the bus, not this call, decides when a start has failed.
constexpr int kStartTimeoutMs = 5 * 60 * 1000;

} // namespace

ApplicationSecretStore::ApplicationSecretStore(std::optional<QDBusConnection> bus, QObject* parent)
    : QObject(parent) {
    const QDBusConnection connection = bus ? *bus : QDBusConnection::sessionBus();
    if (!connection.isConnected()) {
        // No session bus: libsecret would fail at once as well. Announced through the event loop, like every
        // other outcome, so that whoever made the store can listen first.
        QTimer::singleShot(0, this, [this] { serviceStarted(false); });
        return;
    }
    // StartServiceByName answers at once when the service runs or cannot be started at all, and otherwise when
    // the started service has taken its name or the bus gave up on it; the GUI thread never waits for it.
    QDBusMessage start =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    start << kSecretServiceName << 0U;
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(start, kStartTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        serviceStarted(!call->isError());
    });
}

ApplicationSecretStore::~ApplicationSecretStore() = default;

void ApplicationSecretStore::serviceStarted(bool started) {
    if (m_backing != Backing::pending) {
        return;
    }
    // The service runs now, so this lookup answers without a start of its own.
    if (started && SecretServiceStore::isAvailable()) {
        m_keyring = std::make_shared<SecretServiceStore>();
        // A sign-in completed while the keyring was starting is kept, not lost at quit.
        for (const auto& [key, value] : m_memory->allValues()) {
            m_keyring->setString(value, key);
        }
        m_memory = std::make_shared<MemorySecretStore>();
        m_backing = Backing::keyring;
    } else {
        qCWarning(lcSecrets) << "No Secret Service answers: sign-in is kept in memory for this run only";
        m_backing = Backing::memory;
    }
    emit backingChanged(m_backing);
}

SecureSecretStore& ApplicationSecretStore::current() const {
    return m_keyring ? *m_keyring : static_cast<SecureSecretStore&>(*m_memory);
}

std::optional<QString> ApplicationSecretStore::string(const QString& key) const {
    return current().string(key);
}

bool ApplicationSecretStore::setString(const std::optional<QString>& value, const QString& key) {
    return current().setString(value, key);
}

void ApplicationSecretStore::removeAll(const QString& prefix) {
    current().removeAll(prefix);
}

} // namespace quillora
