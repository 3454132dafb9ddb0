/*
 * Draws a ring of spokes whose brightest one moves on at each timer tick. Showing the widget
 * starts the timer and hiding it stops it, so a hidden spinner does no work. A tick only advances
 * m_step and calls update(); paintEvent derives each spoke's opacity from that step.
 */
#include "widgets/ProgressSpinner.h"

#include <QPainter>
#include <QtMath>

namespace quillora {

namespace {

constexpr qreal kFaintestOpacity = 0.2;

} // namespace

ProgressSpinner::ProgressSpinner(qreal side, const BrandColor& color, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
    , m_color(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("In progress"));
    m_timer.setInterval(kStepIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

QSize ProgressSpinner::sizeHint() const {
    return {qCeil(m_side), qCeil(m_side)};
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min<qreal>(width(), height());
    const qreal spokeWidth = std::max<qreal>(1.5, side / 8);
    const QColor color = m_color.resolve(this);
    // QRectF keeps the true middle: for a 16 pixel side it gives 8, where QRect::center() would
    // give 7.
    painter.translate(QRectF(rect()).center());
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the brightest; the ones behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor spoke = color;
        // With m_step 0, spoke 0 has age 0 and full opacity, spoke 7 has age 1 and about 0.89, and
        // spoke 1 has age 7 and 0.2.
        spoke.setAlphaF(color.alphaF() * (1.0 - (1.0 - kFaintestOpacity) * age / (kSpokes - 1)));
        painter.setPen(QPen(spoke, spokeWidth, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        // Inset by half the pen width so the round cap stays inside the square.
        painter.drawLine(QPointF(0, -side / 2 + spokeWidth / 2), QPointF(0, -side / 4));
        painter.restore();
    }
}

} // namespace quillora
