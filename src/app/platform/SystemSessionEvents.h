#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quillora {

// The two system notifications that logind sends on the system bus: the machine is about to sleep, and this
// user's session stopped being the active one (locked or switched away from). Only messages from the owner
// of logind's bus name count. Without a system bus nothing is ever reported.
class SystemSessionEvents : public QObject {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.login1");
    static inline const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
    static inline const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

    // Subscribes at once; the session's own signals follow once logind has named our session.
    explicit SystemSessionEvents(QDBusConnection bus, QObject* parent = nullptr);

    [[nodiscard]] bool isConnected() const { return m_bus.isConnected(); }
    // The session object watched, once known.
    [[nodiscard]] const QString& sessionPath() const { return m_sessionPath; }

signals:
    void systemWillSleep();
    void sessionDidResignActive();
    // The session's object is known and its signals are watched.
    void sessionWatched(const QString& path);

private slots:
    void handlePrepareForSleep(bool start);
    void handleLock();
    void handlePropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void watchSession(const QString& path);

    QDBusConnection m_bus;
    QString m_sessionPath;
};

} // namespace quillora
