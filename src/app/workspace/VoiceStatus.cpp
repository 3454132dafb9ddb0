#include "workspace/VoiceStatus.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace quillora {

VoiceStatus::VoiceStatus(bool isSpeaking, const QString& status, QWidget* parent)
    : QWidget(parent)
    , m_isSpeaking(isSpeaking) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setStatus(status);
}

void VoiceStatus::setSpeaking(bool isSpeaking) {
    if (isSpeaking != m_isSpeaking) {
        m_isSpeaking = isSpeaking;
        update();
    }
}

void VoiceStatus::setStatus(const QString& status) {
    m_status = status;
    setToolTip(status);
    setAccessibleName(QStringLiteral("Microphone status: ") + status);
    updateGeometry();
    update();
}

BrandColor VoiceStatus::dotColor() const {
    return m_isSpeaking ? BrandColor::coral() : BrandColor::blue().opacity(kSilentDotOpacity);
}

QSize VoiceStatus::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {qCeil(kDotSide + kSpacing + metrics.horizontalAdvance(m_status)),
            qCeil(std::max(metrics.height(), kDotSide))};
}

QSize VoiceStatus::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    return {qCeil(kDotSide + kSpacing + metrics.horizontalAdvance(QChar(0x2026))), sizeHint().height()};
}

void VoiceStatus::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

void VoiceStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal centreY = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor().resolve(this));
    painter.drawEllipse(QRectF(0, centreY - kDotSide / 2, kDotSide, kDotSide));

    const QFontMetricsF metrics(font());
    const qreal x = kDotSide + kSpacing;
    const QString line = metrics.elidedText(m_status, Qt::ElideRight, std::max<qreal>(0, width() - x));
    painter.setPen(BrandColor::muted().resolve(this));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, line);
}

} // namespace quillora
