#include "platform/SettledWrite.h"

#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QList>

#include <xcb/xcb.h>

namespace quillora {

namespace {

// Every SettledWrite there is, on the interface's thread. Never destroyed: exit() may flush them after the
// process's statics have begun to go.
QList<SettledWrite*>& everyOne() {
    static auto& list = *new QList<SettledWrite*>;
    return list;
}

} // namespace

SettledWrite::SettledWrite(Write write, QObject* parent)
    : QObject(parent)
    , m_write(std::move(write))
    , m_buttonsHeld(&SettledWrite::pointerButtonsHeld) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kSettleMs);
    connect(&m_timer, &QTimer::timeout, this, &SettledWrite::settled);
    // The last move before a quit is kept: the settings are written out as the application object goes.
    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &SettledWrite::flush);
    }
    everyOne().append(this);
}

SettledWrite::~SettledWrite() {
    everyOne().removeOne(this);
}

void SettledWrite::flushAll() {
    // A copy: a write may end its owner, and with it a SettledWrite.
    const QList<SettledWrite*> all = everyOne();
    for (SettledWrite* write : all) {
        if (everyOne().contains(write)) {
            write->flush();
        }
    }
}

void SettledWrite::changed() {
    m_pending = true;
    m_timer.start();
}

void SettledWrite::flush() {
    m_timer.stop();
    if (!m_pending) {
        return;
    }
    m_pending = false;
    m_write();
}

void SettledWrite::settled() {
    // A drag held still is not over yet.
    if (m_buttonsHeld && m_buttonsHeld()) {
        m_timer.start();
        return;
    }
    flush();
}

bool SettledWrite::pointerButtonsHeld() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return false;
    }
    const xcb_window_t root = rootWindow(connection);
    if (root == XCB_NONE) {
        return false;
    }
    const XcbReply<xcb_query_pointer_reply_t> reply{
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr)};
    constexpr std::uint16_t kButtons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 |
                                       XCB_KEY_BUT_MASK_BUTTON_3 | XCB_KEY_BUT_MASK_BUTTON_4 |
                                       XCB_KEY_BUT_MASK_BUTTON_5;
    return reply && (reply->mask & kButtons) != 0;
}

} // namespace quillora
