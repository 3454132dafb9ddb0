/*
 * Turns two update settings into a running UpdateController, or into a reason why there is none.
 * startIfConfigured() gets the settings as a map from the provider given at construction, has the
 * static availability() judge them, and builds the controller from that same map. Without a custom
 * provider, the map comes from buildInfoDictionary().
 */
#include "platform/AppUpdater.h"

#include "platform/BuildInfo.h"
#include "platform/NetworkUpdateFeedSource.h"

#include <QUrl>

namespace quillora {

AppUpdater::AppUpdater(QObject* parent)
    : AppUpdater(&AppUpdater::buildInfoDictionary, parent) {}

AppUpdater::AppUpdater(InfoDictionaryProvider infoDictionary, QObject* parent)
    : QObject(parent)
    , m_infoDictionary(std::move(infoDictionary)) {}

void AppUpdater::startIfConfigured() {
    // A failed check leaves this null, so the next call reads the settings and announces the
    // outcome again.
    if (m_controller) {
        return;
    }
    // An empty provider would throw if called; the empty map fails the key check instead.
    const QVariantMap info = m_infoDictionary ? m_infoDictionary() : QVariantMap();
    m_availability = availability(info);
    // On a passing check, listeners run before the controller exists, so controller() still
    // returns null to them.
    emit availabilityChanged(m_availability);
    if (!m_availability.isEnabled()) {
        return;
    }
    // The updater reads its feed address and key from the same settings they were checked in.
    m_controller = new UpdateController(QUrl(info.value(QLatin1String(kFeedURLKey)).toString()),
                                        info.value(QLatin1String(kPublicKeyKey)).toString().trimmed().toLatin1(),
                                        QVersionNumber::fromString(QLatin1String(buildinfo::kVersion)),
                                        std::make_unique<NetworkUpdateFeedSource>(), this);
    emit controllerChanged(m_controller);
}

AppUpdater::Availability AppUpdater::availability(const QVariantMap& infoDictionary) {
    const QVariant publicKey = infoDictionary.value(QLatin1String(kPublicKeyKey));
    // The type test refuses a number, say, that toString() would convert. With both settings bad,
    // only the key is named.
    if (publicKey.typeId() != QMetaType::QString || publicKey.toString().trimmed().isEmpty()) {
        return Availability::disabled(QLatin1String(kPublicKeyKey) +
                                      QLatin1String(" is missing from the build settings"));
    }
    const QVariant feed = infoDictionary.value(QLatin1String(kFeedURLKey));
    // A value that is not a string becomes an empty QUrl, which is invalid and so refused below.
    const QUrl feedURL = feed.typeId() == QMetaType::QString ? QUrl(feed.toString(), QUrl::StrictMode) : QUrl();
    if (!feedURL.isValid() || feedURL.scheme() != QLatin1String("https")) {
        return Availability::disabled(QLatin1String(kFeedURLKey) + QLatin1String(" is missing or not HTTPS"));
    }
    return Availability::enabled();
}

QVariantMap AppUpdater::buildInfoDictionary() {
    QVariantMap info;
    if (const QString key = QString::fromUtf8(buildinfo::kUpdatePublicKey); !key.isEmpty()) {
        info.insert(QLatin1String(kPublicKeyKey), key);
    }
    if (const QString feed = QString::fromUtf8(buildinfo::kUpdateFeedURL); !feed.isEmpty()) {
        info.insert(QLatin1String(kFeedURLKey), feed);
    }
    return info;
}

} // namespace quillora
