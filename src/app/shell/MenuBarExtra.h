#pragma once

#include "platform/GlobalShortcut.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quillora {

// The tray item: the drawn template icon with the application's menu. The menu exists on every desktop;
// the icon only where the desktop has a tray.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    static inline const QString kOpenLibraryText = QStringLiteral("Open Script Library");
    // Two spaces before the hot key's text.
    static inline const QString kToggleReaderText = QStringLiteral("Show / Hide Reader  ") + GlobalShortcut::keysText();
    static inline const QString kPauseText = QStringLiteral("Pause");
    static inline const QString kRestartText = QStringLiteral("Restart");
    static inline const QString kAccountText = QStringLiteral("Quillora Account…");
    static inline const QString kQuitText = QStringLiteral("Quit Quillora Rivuder");

    struct Actions {
        std::function<void()> openLibrary;
        std::function<void()> toggleReader;
        std::function<void()> pause;
        std::function<void()> restart;
        std::function<void()> openAccount;
    };

    // quit is shared with the application menu (it carries Ctrl+Q there). showIcon: false leaves the tray alone.
    MenuBarExtra(Actions actions, QAction* quit, bool showIcon, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }
    // None where the desktop has no tray.
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

private:
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_trayIcon = nullptr;
};

} // namespace quillora
