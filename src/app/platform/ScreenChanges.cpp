/*
 * Funnels Qt's screen signals into a single changed(): screens are watched from construction or
 * from the moment they are added, and their signals meet in announce(), where m_pending lets one
 * queued emission stand for a whole burst.
 */
#include "platform/ScreenChanges.h"

#include <QGuiApplication>
#include <QScreen>

namespace quillora {

ScreenChanges::ScreenChanges(QObject* parent)
    : QObject(parent) {
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        announce();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenChanges::announce);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ScreenChanges::announce);
}

void ScreenChanges::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &ScreenChanges::announce);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenChanges::announce);
}

void ScreenChanges::announce() {
    // One change of layout comes as several signals, some while Qt still updates its list of screens.
    if (m_pending) {
        return;
    }
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal goes out, so that a screen change set off by a receiver of
            // changed() queues a new announcement instead of being swallowed.
            m_pending = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

} // namespace quillora
