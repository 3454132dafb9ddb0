/*
 * Shows an error text beside a warning symbol on a tinted, outlined ground. The message goes
 * through showMessage, which keeps the stored copy, the label and the accessible name in step. The
 * ground and edge colours are resolved at each paint, but the label draws itself from its palette,
 * so refreshColors has to push the text colour there when the appearance changes.
 */
#include "widgets/ErrorBanner.h"

#include "theme/BrandColor.h"
#include "theme/QuilloraTypography.h"
#include "widgets/SymbolView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace quillora {

namespace {

constexpr qreal kTextSize = 10.5;
constexpr qreal kWarningSide = 12;
constexpr int kSymbolSpacing = 6;

} // namespace

ErrorBanner::ErrorBanner(const QString& message, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this)) {
    m_label->setFont(QuilloraTypography::body(kTextSize));
    m_label->setWordWrap(true);
    // QLabel would otherwise guess the format, and a message containing something like <b> could
    // be rendered as markup instead of shown as written.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* symbol =
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), kWarningSide, BrandColor::paper(), this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kSymbolSpacing);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(m_label, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Called directly, not through setMessage: m_message starts empty, so an empty first message
    // would count as unchanged and the accessible name would not be set.
    showMessage(message);
    refreshColors();
}

void ErrorBanner::setMessage(const QString& message) {
    // Asked again on every change to the library; the same text is not laid out and announced again.
    if (message != m_message) {
        showMessage(message);
    }
}

void ErrorBanner::showMessage(const QString& message) {
    // Stored for message() and for the comparison in setMessage.
    m_message = message;
    m_label->setText(message);
    setAccessibleName(QStringLiteral("Error: ") + message);
}

void ErrorBanner::refreshColors() {
    // Starts from the label's current palette, so roles other than the two text ones keep their
    // colours.
    QPalette palette = m_label->palette();
    const QColor text = BrandColor::paper().resolve(this);
    // WindowText stands for both roles, as they are set together; when it already matches, the
    // label is spared a palette change and the repaint that follows.
    if (palette.color(QPalette::WindowText) != text) {
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
        m_label->setPalette(palette);
    }
}

void ErrorBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Reacts to the banner's own palette change; the one refreshColors causes goes to the label,
    // so it does not come back here.
    if (event->type() == QEvent::PaletteChange) {
        refreshColors();
    }
}

void ErrorBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, BrandColor::coral().opacity(kGroundOpacity).resolve(this));
    // The edge is stroked centred on the shape's outline.
    painter.setPen(QPen(BrandColor::coral().opacity(kEdgeOpacity).resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace quillora
