#include "shell/TrayMenu.h"

#include "theme/DesktopColorScheme.h"
#include "theme/TrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>

#include <algorithm>

namespace quillora {

namespace {

void addItem(QMenu& menu, const QString& text, std::function<void()> action) {
    QObject::connect(menu.addAction(text), &QAction::triggered, &menu, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
}

// Where the tray does not say where its icon is, the pointer is on it: this much around the pointer counts as
// the icon.
constexpr int kPointerIconRadius = 12;

int clampedStart(int start, int length, int lower, int upper) {
    return std::max(lower, std::min(start, upper - length + 1));
}

} // namespace

TrayMenu::TrayMenu(Actions actions, QAction* quit, bool showIcon, const DesktopColorScheme& colorScheme,
                   QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
    , m_colorScheme(colorScheme) {
    addItem(*m_menu, kOpenLibraryText, std::move(actions.openLibrary));
    addItem(*m_menu, kToggleReaderText, std::move(actions.toggleReader));
    addItem(*m_menu, kPauseText, std::move(actions.pause));
    addItem(*m_menu, kRestartText, std::move(actions.restart));
    m_menu->addSeparator();
    addItem(*m_menu, kAccountText, std::move(actions.openAccount));
    m_menu->addAction(quit);
    m_menu->installEventFilter(this);

    if (showIcon) {
        m_desktopText = QGuiApplication::palette().color(QPalette::WindowText);
        connect(&m_colorScheme, &DesktopColorScheme::schemeChanged, this, &TrayMenu::retint);
        m_trayIcon = new QSystemTrayIcon(this);
        retint();
        m_trayIcon->setToolTip(QString::fromLatin1(TrayIcon::kAccessibleDescription));
        m_trayIcon->setContextMenu(m_menu.get());
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, &TrayMenu::activate);
        m_trayIcon->show();
    }
}

void TrayMenu::activate(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context && m_menu->isVisible()) {
        // The tray opened the menu at the pointer itself: it moves beside the icon like the left-click menu.
        m_openedAt = QCursor::pos();
        m_menu->move(besideIcon());
        return;
    }
    // A double click that finds the menu closed is one activation, like a click: its first press may have come
    // too soon after the click that closed the menu to count alone.
    if ((reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) || m_menu->isVisible()) {
        return;
    }
    m_openedAt = QCursor::pos();
    m_menu->popup(besideIcon());
}

QPoint TrayMenu::besideIcon() const {
    const QRect icon = iconArea();
    const QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    m_menu->ensurePolished();
    return screen != nullptr ? menuPosition(icon, m_menu->sizeHint(), screen->availableGeometry()) : icon.bottomLeft();
}

QRect TrayMenu::iconArea() const {
    const QRect icon = m_trayIcon != nullptr ? m_trayIcon->geometry() : QRect();
    if (icon.isValid()) {
        return icon;
    }
    return {m_openedAt - QPoint(kPointerIconRadius, kPointerIconRadius),
            QSize(2 * kPointerIconRadius + 1, 2 * kPointerIconRadius + 1)};
}

QPoint TrayMenu::menuPosition(const QRect& icon, const QSize& menu, const QRect& screen) {
    const int x = clampedStart(icon.left(), menu.width(), screen.left(), screen.right());
    const int above = icon.top() - menu.height();
    const int below = icon.bottom() + 1;
    const bool roomAbove = above >= screen.top();
    const bool roomBelow = below + menu.height() - 1 <= screen.bottom();
    if (roomAbove && (icon.center().y() >= screen.center().y() || !roomBelow)) {
        return {x, above};
    }
    if (roomBelow) {
        return {x, below};
    }
    // Neither above nor below: a panel along a side of a short screen.
    const int y = clampedStart(icon.top(), menu.height(), screen.top(), screen.bottom());
    const int right = icon.right() + 1;
    const int left = icon.left() - menu.width();
    const bool roomRight = right + menu.width() - 1 <= screen.right();
    if (roomRight && (icon.center().x() < screen.center().x() || left < screen.left())) {
        return {right, y};
    }
    return {left, y};
}

bool TrayMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_menu.get() || !m_menu->isVisible() ||
        (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)) {
        return QObject::eventFilter(watched, event);
    }
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (m_menu->geometry().contains(global) || !iconArea().contains(global)) {
        return QObject::eventFilter(watched, event);
    }
    // The open menu holds the pointer, so a press on the icon comes here. It closes the menu, once it is clear
    // that no double click follows: Qt sends the double click right after the press that completes it.
    if (event->type() == QEvent::MouseButtonDblClick) {
        m_closeAfterPress = false;
        return true;
    }
    m_closeAfterPress = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_closeAfterPress) {
                m_closeAfterPress = false;
                m_menu->hide();
            }
        },
        Qt::QueuedConnection);
    return true;
}

void TrayMenu::retint() {
    m_trayIcon->setIcon(TrayIcon::icon(TrayIcon::tint(m_colorScheme.scheme(), m_desktopText)));
}

TrayMenu::~TrayMenu() {
    // The icon lets go of its menu before the menu goes.
    delete m_trayIcon;
}

} // namespace quillora
