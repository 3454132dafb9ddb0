/*
 * Paints a dot and a status text on at most two lines. Painting takes its lines from shownLines
 * and their place from textArea, so what these report is what is drawn at the current width and
 * font. The setters store a value and schedule a repaint; a new text also makes the layout ask for
 * the size hints again, as both are measured from it.
 */
#include "workspace/VoiceStatus.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace quillora {

VoiceStatus::VoiceStatus(bool isSpeaking, const QString& status, QWidget* parent)
    : QWidget(parent)
    , m_isSpeaking(isSpeaking) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Uses the setter so that the tooltip and the accessible name are filled from the start.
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

QRectF VoiceStatus::textArea() const {
    const qreal x = kDotSide + kSpacing;
    // The dot and its gap take 12, so a width of 100 leaves 88 for the text, and a width below 12
    // leaves 0.
    return {x, 0, std::max<qreal>(0, width() - x), qreal(height())};
}

QStringList VoiceStatus::shownLines() const {
    const qreal width = textArea().width();
    QStringList lines;
    if (width <= 0 || m_status.isEmpty()) {
        return lines;
    }
    QTextLayout layout(m_status, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0; i < kMaximumLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width has to be set before the line's length is read, as it decides where the line
        // ends.
        line.setLineWidth(width);
        if (i + 1 == kMaximumLines) {
            // The rest on one line, cut where it does not fit.
            lines << QFontMetricsF(font()).elidedText(m_status.mid(line.textStart()), Qt::ElideRight, width);
        } else {
            // The space at which the text wrapped belongs to this line and is trimmed off.
            lines << m_status.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return lines;
}

QSize VoiceStatus::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Room for the lines the text may wrap onto.
    return {qCeil(kDotSide + kSpacing + metrics.horizontalAdvance(m_status)),
            qCeil(std::max(metrics.lineSpacing() * kMaximumLines, kDotSide))};
}

QSize VoiceStatus::minimumSizeHint() const {
    // Room for the longest word: the sentence is wrapped between words or cut after one, never inside one.
    const QFontMetricsF metrics(font());
    // Starting from the ellipsis alone gives an empty status a usable minimum too.
    qreal longestWord = metrics.horizontalAdvance(QChar(0x2026));
    for (const QString& word : m_status.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        longestWord = std::max(longestWord, metrics.horizontalAdvance(word + QChar(0x2026)));
    }
    return {qCeil(kDotSide + kSpacing + longestWord), sizeHint().height()};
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
    const QFontMetricsF metrics(font());
    const QStringList lines = shownLines();
    const qreal lineHeight = metrics.lineSpacing();
    // The lines centred as a block; the dot beside the first.
    const qreal top = (height() - lineHeight * std::max<qsizetype>(1, lines.size())) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor().resolve(this));
    painter.drawEllipse(QRectF(0, top + (lineHeight - kDotSide) / 2, kDotSide, kDotSide));

    const QRectF area = textArea();
    painter.setPen(BrandColor::muted().resolve(this));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        painter.drawText(QRectF(area.x(), top + i * lineHeight, area.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
}

} // namespace quillora
