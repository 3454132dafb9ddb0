#pragma once

#include "theme/BrandColor.h"

#include <QPainterPath>
#include <QWidget>

namespace quillora {

// Two small triangles at the left and right edges pointing at the reading line. Never takes input.
class ReadingMarkers : public QWidget {
    Q_OBJECT
public:
    explicit ReadingMarkers(QWidget* parent = nullptr);

    // centerY: the reading line's distance from the top; size: half a triangle's height.
    void setGeometryValues(qreal centerY, qreal size);
    void setColor(const BrandColor& color);
    [[nodiscard]] qreal centerY() const { return m_centerY; }
    [[nodiscard]] qreal markerSize() const { return m_size; }

    // The two closed triangles for a canvas of the given width.
    [[nodiscard]] static QPainterPath markerPath(qreal width, qreal centerY, qreal size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_centerY = 0;
    qreal m_size = 0;
    BrandColor m_color;
};

} // namespace quillora
