#pragma once

#include <QIcon>
#include <QWidget>

namespace quillora {

// The application mark: the application icon, size × size, clipped to a rounded square.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    explicit BrandMark(qreal size, QWidget* parent = nullptr);

    [[nodiscard]] qreal markSize() const { return m_size; }
    [[nodiscard]] QSize sizeHint() const override;

    // The application icon drawn from the shipped artwork; null when it cannot be loaded.
    [[nodiscard]] static QIcon applicationIcon();
    // Draws the mark into rect: the artwork (else the application's window icon) clipped to corners of
    // 0.22 × the side.
    static void paintMark(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};

} // namespace quillora
