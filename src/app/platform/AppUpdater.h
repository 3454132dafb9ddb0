#pragma once

#include "platform/UpdateController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace quillora {

// Decides whether the updater may run at all: only when the build carries both update settings, a
// public key and an https feed. Starts it once per process and hands it to "Check for Updates…".
class AppUpdater final : public QObject {
    Q_OBJECT

public:
    // The outcome of the last configuration check.
    class Availability {
    public:
        // The value before the first check.
        Availability()
            : Availability(false, QStringLiteral("Not started")) {}
        [[nodiscard]] static Availability disabled(QString reason) { return Availability(false, std::move(reason)); }
        [[nodiscard]] static Availability enabled() { return Availability(true, QString()); }

        [[nodiscard]] bool isEnabled() const { return m_enabled; }
        // Why the updater is not running; empty when enabled.
        [[nodiscard]] QString reason() const { return m_reason; }

        friend bool operator==(const Availability&, const Availability&) = default;

    private:
        Availability(bool enabled, QString reason)
            : m_enabled(enabled)
            , m_reason(std::move(reason)) {}
        bool m_enabled;
        QString m_reason;
    };

    // The key names of the build information; the reason texts name them.
    static constexpr auto kPublicKeyKey = "QUILLORA_UPDATE_PUBLIC_KEY";
    static constexpr auto kFeedURLKey = "QUILLORA_UPDATE_FEED_URL";

    using InfoDictionaryProvider = std::function<QVariantMap()>;

    // Reads the settings compiled into this build.
    explicit AppUpdater(QObject* parent = nullptr);
    AppUpdater(InfoDictionaryProvider infoDictionary, QObject* parent = nullptr);

    // Called each time the workspace window comes on screen; starts the updater at most once.
    void startIfConfigured();

    [[nodiscard]] static Availability availability(const QVariantMap& infoDictionary);
    // The build's two settings, with the key names above; an empty setting is left out.
    [[nodiscard]] static QVariantMap buildInfoDictionary();

    [[nodiscard]] Availability availability() const { return m_availability; }
    // The running updater; none until the configuration check passes, then never cleared.
    [[nodiscard]] UpdateController* controller() const { return m_controller; }

signals:
    void availabilityChanged(const quillora::AppUpdater::Availability& availability);
    void controllerChanged(quillora::UpdateController* controller);

private:
    InfoDictionaryProvider m_infoDictionary;
    QPointer<UpdateController> m_controller;
    Availability m_availability;
};

} // namespace quillora
