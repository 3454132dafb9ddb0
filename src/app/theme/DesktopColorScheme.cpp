#include "theme/DesktopColorScheme.h"

#include "theme/AppearancePreference.h"
#include "theme/BrandColor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quillora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

} // namespace

DesktopColorScheme::DesktopColorScheme(const QDBusConnection& bus, QObject* parent)
    : QObject(parent) {
    if (!bus.isConnected()) {
        return;
    }
    QDBusConnection connection(bus);
    // The slot's argument types are looked up by name: without this the subscription fails until something
    // else has made the type known.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before asking: the bus handles both in order, so no change after the answer goes unseen.
    connection.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(settingChanged(QString, QString, QDBusVariant)));
    // A portal that is slow or hung must not hold anything back: the answer is followed whenever it comes.
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    message << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopColorScheme::answered);
}

void DesktopColorScheme::answered(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (m_changeSeen || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;
    }
    setScheme(appearance::colorSchemeFromPortal(reply.arguments().constFirst()));
}

void DesktopColorScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != kGroup || key != kKey) {
        return;
    }
    m_changeSeen = true;
    setScheme(appearance::colorSchemeFromPortal(value.variant()));
}

void DesktopColorScheme::setScheme(std::optional<BrandAppearance> scheme) {
    if (scheme != m_scheme) {
        m_scheme = scheme;
        emit schemeChanged();
    }
}

} // namespace quillora
