#include "reader/ReaderChipControlView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

namespace quillora {

ReaderChipControlView::ReaderChipControlView(QWidget* parent)
    : QAbstractButton(parent)
    , m_menu(new QMenu(this)) {
    setToolTip(QStringLiteral("Open reader"));
    setAccessibleName(QStringLiteral("Open floating reader"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    // Mouse clicks are handled below; what still emits clicked is the accessibility press.
    connect(this, &QAbstractButton::clicked, this, &ReaderChipControlView::expand);
    m_menu->addAction(QStringLiteral("Open Reader"), this, &ReaderChipControlView::expand);
    m_menu->addAction(QStringLiteral("Close Reader"), this, [this] {
        if (m_close) {
            m_close();
        }
    });
}

void ReaderChipControlView::expand() const {
    if (m_expand) {
        m_expand();
    }
}

void ReaderChipControlView::paintEvent(QPaintEvent*) {
    // Nothing to draw: the mark below shows through.
}

void ReaderChipControlView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !window()) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_dragging = false;
    // From the press itself: Qt's record of a top-level window's position can lag behind the window manager's.
    m_startOrigin = (event->globalPosition() - mapTo(window(), event->position())).toPoint();
    m_startPointer = event->globalPosition();
}

void ReaderChipControlView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed) {
        dragTo(event->globalPosition());
    }
}

void ReaderChipControlView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = false;
    // A drag has moved the chip, and the window controller stored where it went; only a click opens.
    if (!m_dragging) {
        expand();
    }
    m_dragging = false;
}

void ReaderChipControlView::dragTo(QPointF globalPosition) {
    const QPointF delta = globalPosition - m_startPointer;
    if (!m_dragging && std::hypot(delta.x(), delta.y()) < kDragThreshold) {
        return;
    }
    m_dragging = true;
    window()->move(m_startOrigin + delta.toPoint());
}

void ReaderChipControlView::contextMenuEvent(QContextMenuEvent* event) {
    m_menu->popup(event->globalPos());
}

} // namespace quillora
