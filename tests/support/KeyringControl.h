#pragma once

// Drives the test's own gnome-keyring over the session bus, as its user would from the desktop: locks the
// login collection, and unlocks it with the password the test environments give it ("test").

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <csignal>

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

// Starts a gnome-keyring daemon for the test's home on the session bus, where none is running: unlocked with
// the password "test" (a first start makes the login keyring with it), or locked as a keyring is that the
// session started without the user's password. True once the daemon owns its name.
inline bool startKeyring(bool unlocked) {
    QProcess keyring;
    QStringList arguments{QStringLiteral("--components=secrets")};
    if (unlocked) {
        arguments << QStringLiteral("--unlock");
    }
    keyring.start(QStringLiteral("gnome-keyring-daemon"), arguments);
    if (unlocked) {
        keyring.write("test");
    }
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(10000)) {
        return false;
    }
    return QTest::qWaitFor(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretsName).value(); }, 10000);
}

// Sends a signal to the process that owns the Secret Service's name: SIGSTOP stalls it, SIGCONT lets it go
// on, SIGTERM or SIGKILL end it. False when no process owns the name.
inline bool signalKeyring(int signal) {
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(kSecretsName);
    return pid.isValid() && pid.value() > 0 && ::kill(pid_t(pid.value()), signal) == 0;
}

// Ends the running keyring daemon, if any; true once its name has no owner.
inline bool stopKeyring() {
    signalKeyring(SIGKILL);
    return QTest::qWaitFor(
        [] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretsName).value(); }, 10000);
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

// A Secret Service whose only collection is locked and which asks through a prompt for every unlock and every
// new item, as a password manager does; the user dismisses each prompt. It takes the name on a connection of
// its own, beside the application's, and stores nothing.
class RefusingSecretService : public QDBusVirtualObject {
public:
    RefusingSecretService()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("refusing-secrets"))) {}
    ~RefusingSecretService() override {
        m_bus.unregisterService(kSecretsName);
        m_bus.unregisterObject(QStringLiteral("/"));
        QDBusConnection::disconnectFromBus(QStringLiteral("refusing-secrets"));
    }
    RefusingSecretService(const RefusingSecretService&) = delete;
    RefusingSecretService& operator=(const RefusingSecretService&) = delete;

    bool start() {
        return m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
               m_bus.registerService(kSecretsName);
    }
    // Prompts shown, each dismissed.
    [[nodiscard]] int prompts() const { return m_prompts; }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QString interface = message.interface();
        QList<QVariant> reply;
        if (interface == QStringLiteral("org.freedesktop.DBus.Properties")) {
            const QVariantMap properties = propertiesOf(message.path());
            if (member == QStringLiteral("GetAll")) {
                reply << properties;
            } else if (member == QStringLiteral("Get") && message.arguments().size() == 2) {
                reply << QVariant::fromValue(QDBusVariant(properties.value(message.arguments().at(1).toString())));
            } else {
                return refuse(message, connection);
            }
        } else if (member == QStringLiteral("OpenSession")) {
            if (message.arguments().value(0).toString() != QStringLiteral("plain")) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                         QStringLiteral("plain only")));
                return true;
            }
            reply << QVariant::fromValue(QDBusVariant(QString()))
                  << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/session/1")));
        } else if (member == QStringLiteral("SearchItems") &&
                   interface == QStringLiteral("org.freedesktop.Secret.Service")) {
            reply << QVariant::fromValue(QList<QDBusObjectPath>{}) << QVariant::fromValue(QList<QDBusObjectPath>{});
        } else if (member == QStringLiteral("SearchItems")) {
            reply << QVariant::fromValue(QList<QDBusObjectPath>{});
        } else if (member == QStringLiteral("ReadAlias")) {
            reply << QVariant::fromValue(QDBusObjectPath(kCollection));
        } else if (member == QStringLiteral("Unlock")) {
            // Nothing to unlock needs no prompt.
            const bool none = qdbus_cast<QList<QDBusObjectPath>>(message.arguments().value(0)).isEmpty();
            reply << QVariant::fromValue(QList<QDBusObjectPath>{})
                  << QVariant::fromValue(QDBusObjectPath(none ? QStringLiteral("/") : nextPrompt(false)));
        } else if (member == QStringLiteral("CreateItem")) {
            reply << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
                  << QVariant::fromValue(QDBusObjectPath(nextPrompt(true)));
        } else if (member == QStringLiteral("Prompt")) {
            ++m_prompts;
            connection.send(message.createReply());
            QDBusMessage completed = QDBusMessage::createSignal(
                message.path(), QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
            // Dismissed, with an empty result of the type the prompt's caller expects.
            const QVariant nothing = m_itemPrompts.contains(message.path())
                                         ? QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
                                         : QVariant::fromValue(QList<QDBusObjectPath>{});
            completed << true << QVariant::fromValue(QDBusVariant(nothing));
            connection.send(completed);
            return true;
        } else if (member == QStringLiteral("Dismiss") || member == QStringLiteral("Lock")) {
            // Nothing to answer with.
        } else {
            return refuse(message, connection);
        }
        connection.send(message.createReply(reply));
        return true;
    }

private:
    static inline const QString kCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

    [[nodiscard]] static QVariantMap propertiesOf(const QString& path) {
        if (path == QStringLiteral("/org/freedesktop/secrets")) {
            return {{QStringLiteral("Collections"),
                     QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kCollection)})}};
        }
        if (path == kCollection) {
            return {{QStringLiteral("Items"), QVariant::fromValue(QList<QDBusObjectPath>{})},
                    {QStringLiteral("Label"), QStringLiteral("Login")},
                    {QStringLiteral("Locked"), true},
                    {QStringLiteral("Created"), QVariant::fromValue(quint64(0))},
                    {QStringLiteral("Modified"), QVariant::fromValue(quint64(0))}};
        }
        return {};
    }
    // A prompt for a new item answers with its path, one for an unlock with the paths unlocked.
    QString nextPrompt(bool forItem) {
        const QString path = QStringLiteral("/org/freedesktop/secrets/prompt/p%1").arg(++m_promptPaths);
        if (forItem) {
            m_itemPrompts.insert(path);
        }
        return path;
    }
    static bool refuse(const QDBusMessage& message, const QDBusConnection& connection) {
        connection.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), message.member()));
        return true;
    }

    QDBusConnection m_bus;
    int m_prompts = 0;
    int m_promptPaths = 0;
    QSet<QString> m_itemPrompts;
};

} // namespace quillora::test
