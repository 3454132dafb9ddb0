/*
 * Builds the application's tray menu from a set of callbacks and a quit action supplied by the
 * caller, and puts an icon carrying that menu in the tray when asked to. The menu is made either
 * way, so the menu accessor works without a tray, while the icon pointer then stays null.
 */
#include "shell/MenuBarExtra.h"

#include "theme/MenuBarIcon.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

namespace quillora {

namespace {

// The menu is the connection's context, so the callback is dropped with it. An empty callback
// leaves an item that does nothing when chosen.
void addItem(QMenu& menu, const QString& text, std::function<void()> action) {
    QObject::connect(menu.addAction(text), &QAction::triggered, &menu, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
}

} // namespace

MenuBarExtra::MenuBarExtra(Actions actions, QAction* quit, bool showIcon, QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>()) {
    addItem(*m_menu, kOpenLibraryText, std::move(actions.openLibrary));
    addItem(*m_menu, kToggleReaderText, std::move(actions.toggleReader));
    addItem(*m_menu, kPauseText, std::move(actions.pause));
    addItem(*m_menu, kRestartText, std::move(actions.restart));
    m_menu->addSeparator();
    addItem(*m_menu, kAccountText, std::move(actions.openAccount));
    m_menu->addAction(quit);

    if (showIcon) {
        m_trayIcon = new QSystemTrayIcon(this);
        // The template takes the colour of the tray's text.
        m_trayIcon->setIcon(MenuBarIcon::icon(QGuiApplication::palette().color(QPalette::WindowText)));
        m_trayIcon->setToolTip(QString::fromLatin1(MenuBarIcon::kAccessibleDescription));
        // The tray icon does not take ownership of its context menu; the unique_ptr keeps it.
        m_trayIcon->setContextMenu(m_menu.get());
        m_trayIcon->show();
    }
}

MenuBarExtra::~MenuBarExtra() {
    // The icon lets go of its menu before the menu goes.
    delete m_trayIcon;
}

} // namespace quillora
