/*
 * Builds a menu whose items run the callbacks handed in, and optionally a tray icon that opens it.
 * Clicks reach activate() and scheme changes reach retint(), both connected only when the icon is
 * created, so both can use it unchecked.
 */
#include "shell/TrayMenu.h"

#include "theme/DesktopColorScheme.h"
#include "theme/TrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>

namespace quillora {

namespace {

// An empty action leaves an item that does nothing; calling an empty std::function would throw.
void addItem(QMenu& menu, const QString& text, std::function<void()> action) {
    QObject::connect(menu.addAction(text), &QAction::triggered, &menu, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
}

} // namespace

TrayMenu::TrayMenu(Actions actions, QAction* quit, bool showIcon, QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>()) {
    addItem(*m_menu, kOpenLibraryText, std::move(actions.openLibrary));
    addItem(*m_menu, kToggleReaderText, std::move(actions.toggleReader));
    addItem(*m_menu, kPauseText, std::move(actions.pause));
    addItem(*m_menu, kRestartText, std::move(actions.restart));
    m_menu->addSeparator();
    addItem(*m_menu, kAccountText, std::move(actions.openAccount));
    // Adding an existing action does not make the menu its owner.
    m_menu->addAction(quit);

    if (showIcon) {
        m_desktopText = QGuiApplication::palette().color(QPalette::WindowText);
        m_colorScheme = new DesktopColorScheme(QDBusConnection::sessionBus(), this);
        connect(m_colorScheme, &DesktopColorScheme::schemeChanged, this, &TrayMenu::retint);
        m_trayIcon = new QSystemTrayIcon(this);
        // Reads the text colour, scheme and icon set above, so it comes after them.
        retint();
        m_trayIcon->setToolTip(QString::fromLatin1(TrayIcon::kAccessibleDescription));
        m_trayIcon->setContextMenu(m_menu.get());
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, &TrayMenu::activate);
        m_trayIcon->show();
    }
}

void TrayMenu::activate(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger || m_menu->isVisible()) {
        return;
    }
    const QRect icon = m_trayIcon->geometry();
    // A tray that reports no valid geometry gets the menu at the pointer.
    m_menu->popup(icon.isValid() ? icon.bottomLeft() : QCursor::pos());
}

void TrayMenu::retint() {
    m_trayIcon->setIcon(TrayIcon::icon(TrayIcon::tint(m_colorScheme->scheme(), m_desktopText)));
}

// Deleting the icon also removes it from this object's children, so QObject does not delete it
// again.
TrayMenu::~TrayMenu() {
    // The icon lets go of its menu before the menu goes.
    delete m_trayIcon;
}

} // namespace quillora
