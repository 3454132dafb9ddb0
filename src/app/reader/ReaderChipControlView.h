#pragma once

#include <QAbstractButton>
#include <QPoint>
#include <QPointF>

#include <functional>

class QMenu;

namespace quillora {

// The chip's click and drag surface, laid transparently over the mark: a click opens the reader, a drag
// of 3 points or more moves the chip instead, and its context menu opens or closes the reader. To
// assistive technology it is the "Open floating reader" button.
class ReaderChipControlView : public QAbstractButton {
    Q_OBJECT
public:
    // How far the pointer must travel before a press becomes a drag.
    static constexpr double kDragThreshold = 3;

    explicit ReaderChipControlView(QWidget* parent = nullptr);

    // Opens the reader: a click, the accessibility press and "Open Reader".
    void setExpand(std::function<void()> expand) { m_expand = std::move(expand); }
    // Closes the reader: "Close Reader".
    void setClose(std::function<void()> close) { m_close = std::move(close); }

    // The context menu, "Open Reader" then "Close Reader".
    [[nodiscard]] QMenu* contextMenu() const { return m_menu; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void expand() const;
    void dragTo(QPointF globalPosition);

    std::function<void()> m_expand;
    std::function<void()> m_close;
    QMenu* m_menu;

    // The press in progress, from the press until the release.
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_startOrigin;
    QPointF m_startPointer;
};

} // namespace quillora
