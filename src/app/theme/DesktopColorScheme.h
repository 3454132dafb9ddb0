#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace quillora {

enum class BrandAppearance;

// The desktop's colour scheme as the freedesktop settings portal states it, kept current: asked once without
// waiting for the answer, then followed through the portal's change signal. None until the portal answers,
// and while no portal answers or it states no preference. One per application: the tray icon and the
// window's appearance both follow it.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    explicit DesktopColorScheme(const QDBusConnection& bus, QObject* parent = nullptr);

    [[nodiscard]] std::optional<BrandAppearance> scheme() const { return m_scheme; }

signals:
    void schemeChanged();

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void answered(QDBusPendingCallWatcher* watcher);
    void setScheme(std::optional<BrandAppearance> scheme);

    std::optional<BrandAppearance> m_scheme;
    // A change announced before the first answer arrived is newer than that answer.
    bool m_changeSeen = false;
};

} // namespace quillora
