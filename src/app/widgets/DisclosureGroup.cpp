/*
 * Shows or hides a content widget under a clickable title row. The header button's checked state
 * is the single record of whether the group is expanded: clicks, keys and setExpanded all change
 * it, and its toggled signal then drives the content's visibility and expandedChanged. The content
 * sits in a holder widget that also carries the gap above it.
 */
#include "widgets/DisclosureGroup.h"

#include "theme/BrandColor.h"
#include "theme/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace quillora {

namespace {

constexpr qreal kChevronSide = 10;
constexpr qreal kChevronSpacing = 7;
constexpr qreal kHeaderInset = 4;

// The group's title row: a chevron and the title, toggled by a click anywhere on it.
class DisclosureHeader : public QAbstractButton {
public:
    DisclosureHeader(const QString& title, const QFont& font, QWidget* parent)
        : QAbstractButton(parent) {
        setText(title);
        setFont(font);
        setCheckable(true);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The 2 is slack to the right of the title. A title 80.3 wide gives 99.3, rounded up to
        // 100; paintEvent starts the text at 17, which leaves it 83.
        return {qCeil(kChevronSide + kChevronSpacing + metrics.horizontalAdvance(text()) + 2),
                qCeil(metrics.height() + 2 * kHeaderInset)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        const QRectF bounds = rect();
        // Pointing right while collapsed, down while expanded.
        const QPointF centre(kChevronSide / 2, bounds.center().y());
        painter.save();
        // With the origin moved to the chevron's centre, the quarter turn happens in place, and
        // the symbol's rectangle is written around zero.
        painter.translate(centre);
        if (isChecked()) {
            painter.rotate(90);
        }
        SymbolIcon::paint(painter, QStringLiteral("chevron.right"),
                          QRectF(-kChevronSide / 2, -kChevronSide / 2, kChevronSide, kChevronSide),
                          BrandColor::muted().resolve(this));
        // Must come before the title is drawn, or the text would be shifted and, while expanded,
        // turned as well.
        painter.restore();
        painter.setPen(BrandColor::paper().resolve(this));
        painter.drawText(bounds.adjusted(kChevronSide + kChevronSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }
};

} // namespace

DisclosureGroup::DisclosureGroup(const QString& title, const QFont& titleFont, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_header(new DisclosureHeader(title, titleFont, this))
    , m_content(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header, 0, Qt::AlignLeft);
    // Hiding the holder rather than the content takes the top padding away too, so a collapsed
    // group is just as tall as its header.
    auto* holder = new QWidget(this);
    auto* padded = new QVBoxLayout(holder);
    padded->setContentsMargins(0, kContentTopPadding, 0, 0);
    padded->setSpacing(0);
    m_content->setParent(holder);
    padded->addWidget(m_content);
    column->addWidget(holder);
    // The header starts unchecked and has sent no toggled signal yet, so the matching hidden state
    // is set by hand.
    holder->setVisible(false);
    // Fires on a real change alone, from a click or from code. The holder is switched first, so
    // listeners to expandedChanged already find the content shown or hidden.
    connect(m_header, &QAbstractButton::toggled, this, [this, holder](bool expanded) {
        holder->setVisible(expanded);
        emit expandedChanged(expanded);
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool DisclosureGroup::isExpanded() const {
    return m_header->isChecked();
}

void DisclosureGroup::setExpanded(bool expanded) {
    // Asking for the state the group is already in does nothing and emits no signal.
    m_header->setChecked(expanded);
}

} // namespace quillora
