#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusVariant;

namespace quillora {

enum class BrandAppearance;

// The desktop's colour scheme as the freedesktop settings portal states it, kept current: read once, then
// followed through the portal's change signal. None while no portal answers or it states no preference.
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
    std::optional<BrandAppearance> m_scheme;
};

} // namespace quillora
