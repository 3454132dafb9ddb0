/*
 * Stacks a caption with a symbol over a given widget and paints a faint rounded ground behind
 * both. The caption label is the one place where the title and the icon's name are kept, and the
 * accessors read them back from it.
 */
#include "widgets/ControlCard.h"

#include "theme/BrandColor.h"
#include "theme/QuilloraTypography.h"
#include "widgets/BrandLabel.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillora {

namespace {

constexpr qreal kHeaderSize = 8.5;
constexpr qreal kHeaderTracking = 1.1;
constexpr int kSpacing = 7;
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 9;

} // namespace

ControlCard::ControlCard(const QString& title, const QString& icon, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_header(new BrandLabel(title, QuilloraTypography::monospaced(kHeaderSize, QFont::Medium, kHeaderTracking),
                              BrandColor::muted(), this))
    , m_content(content) {
    m_header->setSymbol(icon, 10, 5);
    // With 12 of padding on either side, the content gets at most 211 of the 235.
    setMaximumWidth(kMaximumWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    stack->setSpacing(kSpacing);
    stack->addWidget(m_header);
    // The layout is already installed on the card, so adding the content makes the card its
    // parent; this is how ownership passes.
    stack->addWidget(m_content);
}

QString ControlCard::title() const {
    return m_header->text();
}

QString ControlCard::icon() const {
    return m_header->symbol();
}

void ControlCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // Resolved at each paint, so a new appearance needs a repaint and no stored colour to update.
    painter.fillPath(shape, BrandColor::paper().opacity(kGroundOpacity).resolve(this));
}

} // namespace quillora
