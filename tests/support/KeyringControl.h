#pragma once

// Drives the test's own gnome-keyring over the session bus, as its user would from the desktop: locks the
// login collection, and unlocks it with the password the test environments give it ("test").

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

namespace quillora::test {

struct KeyringSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const KeyringSecret& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, KeyringSecret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace quillora::test

Q_DECLARE_METATYPE(quillora::test::KeyringSecret)

namespace quillora::test {

inline const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
inline const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
inline const QString kLoginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

inline bool lockKeyring() {
    QDBusMessage lock = QDBusMessage::createMethodCall(
        kSecretsName, kSecretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLoginCollection)});
    return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage;
}

// Unlocks without a prompt, through gnome-keyring's own interface for its login tools.
inline bool unlockKeyring() {
    qDBusRegisterMetaType<KeyringSecret>();
    QDBusMessage open = QDBusMessage::createMethodCall(
        kSecretsName, kSecretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) {
        return false;
    }
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        kSecretsName, kSecretsPath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(kLoginCollection))
           << QVariant::fromValue(KeyringSecret{session, {}, QByteArrayLiteral("test"), QStringLiteral("text/plain")});
    return QDBusConnection::sessionBus().call(unlock).type() == QDBusMessage::ReplyMessage;
}

// Counts the unlock prompts asked of the keyring, as a bus monitor sees the calls.
class PromptCounter {
public:
    PromptCounter() {
        m_monitor.start(
            QStringLiteral("dbus-monitor"),
            {QStringLiteral("--session"),
             QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'")});
        // Watching once it has said its own name.
        m_watching =
            QTest::qWaitFor([this] { return m_monitor.readAllStandardOutput().contains("NameAcquired"); }, 5000);
    }
    ~PromptCounter() {
        m_monitor.kill();
        m_monitor.waitForFinished();
    }
    PromptCounter(const PromptCounter&) = delete;
    PromptCounter& operator=(const PromptCounter&) = delete;

    [[nodiscard]] bool isWatching() const { return m_watching; }
    // Prompts seen since the last call; waits a moment for a monitor that lags behind.
    int take() {
        QTest::qWait(300);
        return int(m_monitor.readAllStandardOutput().count("member=Prompt"));
    }

private:
    QProcess m_monitor;
    bool m_watching = false;
};

// A Secret Service that owns its name and never answers, as a hung keyring daemon does. It takes the name on
// a connection of its own, beside the application's: on the session bus, or on the bus at the address given.
class StalledSecretService : public QDBusVirtualObject {
public:
    explicit StalledSecretService(const QString& address = {})
        : m_bus(address.isEmpty()
                    ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stalled-secrets"))
                    : QDBusConnection::connectToBus(address, QStringLiteral("stalled-secrets"))) {}
    ~StalledSecretService() override {
        m_bus.unregisterService(kSecretsName);
        m_bus.unregisterObject(QStringLiteral("/"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stalled-secrets"));
    }
    StalledSecretService(const StalledSecretService&) = delete;
    StalledSecretService& operator=(const StalledSecretService&) = delete;

    bool start() {
        return m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
               m_bus.registerService(kSecretsName);
    }
    [[nodiscard]] int calls() const { return m_calls; }

    QString introspect(const QString&) const override { return {}; }
    // Taken and never answered: the caller waits for its own time-out.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++m_calls;
        return true;
    }

private:
    QDBusConnection m_bus;
    int m_calls = 0;
};

} // namespace quillora::test
