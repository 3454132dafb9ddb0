#include "reader/ReaderInteractionView.h"

#include "playback/ReaderWindowGeometry.h"
#include "reader/ScreenSpace.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace quillora {

namespace {

// Where the window system does not let a client place its own windows, it moves and resizes them itself.
bool windowSystemPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

Qt::Edges qtEdges(ReaderResizeEdge edge) {
    Qt::Edges edges;
    if (touchesLeft(edge)) {
        edges |= Qt::LeftEdge;
    }
    if (touchesRight(edge)) {
        edges |= Qt::RightEdge;
    }
    if (touchesTop(edge)) {
        edges |= Qt::TopEdge;
    }
    if (touchesBottom(edge)) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

} // namespace

ReaderInteractionView::ReaderInteractionView(QWidget* parent)
    : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kPointerIdleInterval);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_idleTimer, &QTimer::timeout, this, &ReaderInteractionView::clearPointer);
}

Qt::CursorShape ReaderInteractionView::cursorShape(std::optional<ReaderResizeEdge> edge) {
    if (!edge) {
        return Qt::ArrowCursor;
    }
    switch (*edge) {
    case ReaderResizeEdge::left:
    case ReaderResizeEdge::right:
        return Qt::SizeHorCursor;
    case ReaderResizeEdge::top:
    case ReaderResizeEdge::bottom:
        return Qt::SizeVerCursor;
    case ReaderResizeEdge::topLeft:
    case ReaderResizeEdge::bottomRight:
        return Qt::SizeFDiagCursor;
    case ReaderResizeEdge::topRight:
    case ReaderResizeEdge::bottomLeft:
        return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

std::optional<ReaderResizeEdge> ReaderInteractionView::edgeAt(QPointF position) const {
    const QSizeF viewSize = size();
    return ReaderWindowGeometry::edge(ScreenSpace::yUpInView(position, viewSize), viewSize);
}

void ReaderInteractionView::pointerMoved(QPointF position) {
    const auto edge = edgeAt(position);
    if (edge != m_hoveredEdge) {
        setCursor(cursorShape(edge));
        m_hoveredEdge = edge;
        emit hoveredEdgeChanged(edge);
    }
    if (!m_pointerActive) {
        m_pointerActive = true;
        emit pointerActiveChanged(true);
    }
    m_idleTimer.start();
}

void ReaderInteractionView::clearPointer() {
    m_idleTimer.stop();
    if (m_hoveredEdge) {
        setCursor(Qt::ArrowCursor);
        m_hoveredEdge.reset();
        emit hoveredEdgeChanged(std::nullopt);
    }
    if (m_pointerActive) {
        m_pointerActive = false;
        emit pointerActiveChanged(false);
    }
}

void ReaderInteractionView::enterEvent(QEnterEvent* event) {
    pointerMoved(event->position());
}

void ReaderInteractionView::leaveEvent(QEvent*) {
    if (!m_dragging) {
        clearPointer();
    }
}

void ReaderInteractionView::hideEvent(QHideEvent*) {
    clearPointer();
}

void ReaderInteractionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !window()) {
        event->ignore();
        return;
    }
    const auto edge = edgeAt(event->position());
    m_idleTimer.stop();
    if (windowSystemPlacesWindows() && window()->windowHandle()) {
        QWindow* handle = window()->windowHandle();
        const bool started = edge ? handle->startSystemResize(qtEdges(*edge)) : handle->startSystemMove();
        if (started) {
            return;
        }
    }
    m_dragging = true;
    m_dragEdge = edge;
    // Where the window is on the screen, from the press itself: its place on the screen less its place in the
    // window. Qt's record of a top-level window's position can lag behind the window manager's.
    const QPointF inWindow = mapTo(window(), event->position());
    m_startFrame = QRect((event->globalPosition() - inWindow).toPoint(), window()->size());
    m_startPointer = event->globalPosition();
    if (!edge) {
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
    }
}

void ReaderInteractionView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        dragTo(event->globalPosition());
    } else if (event->buttons() == Qt::NoButton) {
        pointerMoved(event->position());
    }
}

void ReaderInteractionView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragTo(event->globalPosition());
    // The window may have moved under the pointer: find the pointer in the view where it is now.
    endDrag(mapFromGlobal(event->globalPosition()));
}

void ReaderInteractionView::dragTo(QPointF globalPosition) {
    const QPointF moved = globalPosition - m_startPointer;
    if (!m_dragEdge) {
        // No threshold: the window follows the pointer from the first pixel.
        window()->setGeometry(m_startFrame.translated(moved.toPoint()));
        return;
    }
    // Always from the start frame, never from the previous step, so the opposite side stays exactly put.
    const QRectF start = ScreenSpace::yUpFromGlobal(QRectF(m_startFrame));
    const QRectF resized = ReaderWindowGeometry::resized(start, *m_dragEdge, moved.x(), -moved.y());
    const QRectF global = ScreenSpace::globalFromYUp(resized);
    // Rounding the sides rather than the size keeps the side that does not move exactly in place.
    const int left = qRound(global.x());
    const int top = qRound(global.y());
    window()->setGeometry(left, top, qRound(global.x() + global.width()) - left,
                          qRound(global.y() + global.height()) - top);
}

void ReaderInteractionView::endDrag(QPointF position) {
    const bool moved = !m_dragEdge;
    m_dragging = false;
    m_dragEdge.reset();
    if (moved) {
        QGuiApplication::restoreOverrideCursor();
    }
    pointerMoved(position);
}

} // namespace quillora
