#include "platform/SystemSessionEvents.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcSessionEvents, "org.quillora.rivuder.session")

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

SystemSessionEvents::SystemSessionEvents(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        qCDebug(lcSessionEvents) << "No system bus: sleep and session changes go unnoticed";
        return;
    }
    // Naming the service makes Qt deliver only what the current owner of logind's name sends.
    m_bus.connect(kService, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                  SLOT(handlePrepareForSleep(bool)));

    // "auto" is the caller's session or, for a process started outside one (a user service), the user's
    // display session. Asked without blocking: the answer arrives through the event loop.
    auto call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("GetSession"));
    call << QStringLiteral("auto");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError()) {
            qCDebug(lcSessionEvents) << "No login session to watch:" << reply.error().message();
            return;
        }
        watchSession(reply.value().path());
    });
}

void SystemSessionEvents::watchSession(const QString& path) {
    m_sessionPath = path;
    m_bus.connect(kService, path, kSessionInterface, QStringLiteral("Lock"), this, SLOT(handleLock()));
    m_bus.connect(kService, path, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(handlePropertiesChanged(QString, QVariantMap, QStringList)));
    emit sessionWatched(path);
}

void SystemSessionEvents::handlePrepareForSleep(bool start) {
    // The same signal with false announces the wake-up.
    if (start) {
        emit systemWillSleep();
    }
}

void SystemSessionEvents::handleLock() {
    emit sessionDidResignActive();
}

void SystemSessionEvents::handlePropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                  const QStringList& invalidated) {
    Q_UNUSED(invalidated)
    if (interface != kSessionInterface) {
        return;
    }
    const auto active = changed.constFind(QStringLiteral("Active"));
    if (active != changed.cend() && active->typeId() == QMetaType::Bool && !active->toBool()) {
        emit sessionDidResignActive();
    }
}

} // namespace quillora
