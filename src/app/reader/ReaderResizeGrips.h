#pragma once

#include "playback/ReaderResizeEdge.h"

#include <QRectF>
#include <QWidget>

#include <optional>

namespace quillora {

// Four short bars at the middle of the reader's sides; the ones on the hovered edge light up.
// Never takes input.
class ReaderResizeGrips : public QWidget {
    Q_OBJECT
public:
    enum class Bar { left, right, top, bottom };

    explicit ReaderResizeGrips(QWidget* parent = nullptr);

    [[nodiscard]] std::optional<ReaderResizeEdge> hoveredEdge() const { return m_hoveredEdge; }
    void setHoveredEdge(std::optional<ReaderResizeEdge> edge);

    [[nodiscard]] static bool isLit(Bar bar, std::optional<ReaderResizeEdge> edge);
    // Where a bar sits in a panel of the given size.
    [[nodiscard]] static QRectF barRect(Bar bar, QSizeF panel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ReaderResizeEdge> m_hoveredEdge;
};

} // namespace quillora
