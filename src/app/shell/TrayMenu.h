#pragma once

#include "platform/GlobalShortcut.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace quillora {

class DesktopColorScheme;

// The tray item: the drawn template icon with the application's menu. The menu exists on every desktop;
// the icon only where the desktop has a tray. A click on the icon opens the menu beside the icon, never under
// the pointer, so that no click meant to open or close it chooses an item; a further click on the icon closes
// it, and a double click counts as one (a tray that shows the menu itself sends no click). The icon takes the text
// colour of the desktop's colour scheme, which the panel follows, and changes with it; the application's own appearance
// may differ from the panel's.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    // Each item carries an access key (after the "&"), as the window's menus do.
    static inline const QString kOpenLibraryText = QStringLiteral("&Open Script Library");
    // Two spaces before the hot key's text.
    static inline const QString kToggleReaderText =
        QStringLiteral("&Show / Hide Reader  ") + GlobalShortcut::keysText();
    static inline const QString kPauseText = QStringLiteral("&Pause");
    static inline const QString kRestartText = QStringLiteral("&Restart");
    static inline const QString kAccountText = QStringLiteral("Quillora &Account…");
    // Shared with the application menu.
    static inline const QString kQuitText = QStringLiteral("&Quit Quillora Rivuder");

    struct Actions {
        std::function<void()> openLibrary;
        std::function<void()> toggleReader;
        std::function<void()> pause;
        std::function<void()> restart;
        std::function<void()> openAccount;
    };

    // quit is shared with the application menu (it carries Ctrl+Q there). showIcon: false leaves the tray alone.
    // colorScheme: the desktop's, which the icon follows; it must outlive the tray item.
    TrayMenu(Actions actions, QAction* quit, bool showIcon, const DesktopColorScheme& colorScheme,
             QObject* parent = nullptr);
    ~TrayMenu() override;

    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }
    // None where the desktop has no tray.
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

    // Where a menu of the given size opens for an icon: above or below it (toward the middle of the screen, as
    // a panel's own menus do), or beside it on a panel along a side, and on the screen's area in every case.
    [[nodiscard]] static QPoint menuPosition(const QRect& icon, const QSize& menu, const QRect& screen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activate(QSystemTrayIcon::ActivationReason reason);
    // The icon's place on the screen, or the pointer's surroundings where the tray does not tell it.
    [[nodiscard]] QRect iconArea() const;
    // Where the menu opens for the icon, at its present size.
    [[nodiscard]] QPoint besideIcon() const;
    void retint();

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_trayIcon = nullptr;
    const DesktopColorScheme& m_colorScheme;
    // The desktop's text colour as the application started, before its own appearance was applied.
    QColor m_desktopText;
    // Where the pointer was when the menu last opened from the icon.
    QPoint m_openedAt;
    // A press on the icon while the menu is open closes it, unless it turns out to be the second half of the
    // double click that opened it.
    bool m_closeAfterPress = false;
};

} // namespace quillora
