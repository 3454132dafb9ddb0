/*
 * Takes a first colour scheme for the desktop, then follows the portal's change signal and emits
 * schemeChanged when the value differs.
 */
#include "theme/DesktopColorScheme.h"

#include "theme/AppearancePreference.h"
#include "theme/BrandColor.h"

#include <QDBusVariant>

namespace quillora {

DesktopColorScheme::DesktopColorScheme(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_scheme(appearance::desktopColorScheme(bus)) {
    if (!bus.isConnected()) {
        return;
    }
    // The connect call needs a non-const object; the copy refers to the same underlying
    // connection.
    QDBusConnection(bus).connect(QStringLiteral("org.freedesktop.portal.Desktop"),
                                 QStringLiteral("/org/freedesktop/portal/desktop"),
                                 QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"),
                                 this, SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopColorScheme::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The portal announces other settings through this signal too.
    if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
        return;
    }
    const auto scheme = appearance::colorSchemeFromPortal(value.variant());
    // A repeated dark emits nothing, while going from dark to no preference does.
    if (scheme != m_scheme) {
        m_scheme = scheme;
        emit schemeChanged();
    }
}

} // namespace quillora
