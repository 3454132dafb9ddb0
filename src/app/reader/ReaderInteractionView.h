#pragma once

#include "playback/ReaderResizeEdge.h"

#include <QPointF>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

namespace quillora {

// A transparent surface over the reader's content that moves the reader window when dragged from its
// inside and resizes it when dragged from an edge band or corner, reports the hovered edge and whether
// the pointer is active, and shows the matching cursors.
//
// Widgets laid over the surface go inside it as children: mouse input they do not use (presses on empty
// places, moves without a button) travels on to the surface, so hover and dragging work under them too.
class ReaderInteractionView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPointerIdleInterval{2000};

    explicit ReaderInteractionView(QWidget* parent = nullptr);

    [[nodiscard]] bool pointerActive() const { return m_pointerActive; }
    [[nodiscard]] std::optional<ReaderResizeEdge> hoveredEdge() const { return m_hoveredEdge; }
    // Whether the idle timer is waiting to clear the pointer, and how long it waits.
    [[nodiscard]] bool idleTimerRunning() const { return m_idleTimer.isActive(); }
    [[nodiscard]] std::chrono::milliseconds pointerIdleInterval() const { return m_idleTimer.intervalAsDuration(); }
    // Tests shorten the wait instead of sleeping through it.
    void setPointerIdleInterval(std::chrono::milliseconds interval) { m_idleTimer.setInterval(interval); }

    // The cursor for an edge: the arrow for none, else the resize cursor for that position.
    [[nodiscard]] static Qt::CursorShape cursorShape(std::optional<ReaderResizeEdge> edge);

public slots:
    // The pointer moved to a point of this view (Qt coordinates).
    void pointerMoved(QPointF position);
    // The pointer left: no hovered edge, pointer inactive.
    void clearPointer();

signals:
    void pointerActiveChanged(bool active);
    void hoveredEdgeChanged(std::optional<quillora::ReaderResizeEdge> edge);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] std::optional<ReaderResizeEdge> edgeAt(QPointF position) const;
    void dragTo(QPointF globalPosition);
    void endDrag(QPointF position);

    QTimer m_idleTimer;
    bool m_pointerActive = false;
    std::optional<ReaderResizeEdge> m_hoveredEdge;

    // The drag in progress, from the press until the release.
    bool m_dragging = false;
    std::optional<ReaderResizeEdge> m_dragEdge;
    QRect m_startFrame; // the window's client area on the screen
    QPointF m_startPointer;
};

} // namespace quillora
