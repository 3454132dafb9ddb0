#pragma once

#include <QCoro/QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quillora {

// One shortcut as the portal lists it: its id and its properties (description, preferred or actual trigger).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Ctrl+Alt+P through the desktop's global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts), which a
// Wayland desktop offers where no program may grab keys itself (KDE Plasma 5.27 and later). One session with
// one shortcut; the desktop may let the user confirm or change its keys.
class PortalGlobalShortcut final : public QObject {
    Q_OBJECT

public:
    static constexpr auto kShortcutId = "toggle-reader";
    // The hot key in the freedesktop shortcut format ("CTRL+ALT+p"), taken from the combination the
    // X11 grab uses.
    [[nodiscard]] static QString preferredTrigger();
    static constexpr auto kDescription = "Show or hide the floating reader";

    explicit PortalGlobalShortcut(QDBusConnection bus, QObject* parent = nullptr);
    // Ends the session.
    ~PortalGlobalShortcut() override;

    // Opens a session and binds the shortcut; true once the desktop bound it. False when no portal answers,
    // it has no global shortcuts, the user declined, or the shortcut is not among those bound.
    QCoro::Task<bool> bind();
    [[nodiscard]] bool isBound() const { return m_bound; }
    // Ends the session: the desktop stops delivering the shortcut. Nothing when none is open.
    void close();

signals:
    // Once per press of the shortcut.
    void activated();

private slots:
    void handleActivated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong timestamp,
                         const QVariantMap& options);

private:
    // Calls a portal method that answers through a request object; the request's results, or none when
    // the call failed or the request ended with anything but success.
    QCoro::Task<std::optional<QVariantMap>> request(const QString& method, const QVariantList& arguments,
                                                    const QString& token);
    // The steps of bind() between its waits; false ends the binding.
    bool openSession(const std::optional<QVariantMap>& created);
    bool finishBinding(const std::optional<QVariantMap>& bound);
    [[nodiscard]] QString requestPath(const QString& token) const;
    [[nodiscard]] QString nextToken();

    QDBusConnection m_bus;
    QString m_session;
    bool m_bound = false;
    int m_tokens = 0;
    // Every bind and close starts a new generation; a bind that finds it changed gives up.
    int m_generation = 0;
};

} // namespace quillora

Q_DECLARE_METATYPE(quillora::PortalShortcut)
Q_DECLARE_METATYPE(quillora::PortalShortcutList)
