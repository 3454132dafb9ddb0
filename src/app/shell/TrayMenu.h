#pragma once

#include "platform/GlobalShortcut.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace quillora {

class DesktopColorScheme;

// The tray item: the drawn template icon with the application's menu. The menu exists on every desktop;
// the icon only where the desktop has a tray. A click on the icon opens the menu (a tray that shows the menu
// itself sends no click). The icon takes the text colour of the desktop's colour scheme, which the panel
// follows, and changes with it; the application's own appearance may differ from the panel's.
class TrayMenu : public QObject {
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
    TrayMenu(Actions actions, QAction* quit, bool showIcon, QObject* parent = nullptr);
    ~TrayMenu() override;

    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }
    // None where the desktop has no tray.
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

private:
    void activate(QSystemTrayIcon::ActivationReason reason);
    void retint();

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_trayIcon = nullptr;
    DesktopColorScheme* m_colorScheme = nullptr;
    // The desktop's text colour as the application started, before its own appearance was applied.
    QColor m_desktopText;
};

} // namespace quillora
