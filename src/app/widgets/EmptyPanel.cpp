/*
 * Centres a mark, a symbol, a heading, a detail text and an optional button in a column, and drops
 * the decorations when height runs short. Each resize leads to fitDecorations, which compares the
 * panel's height with what essentialHeight says the texts and the button need. The mark goes
 * first, then the symbol; the texts and the button are not hidden.
 */
#include "widgets/EmptyPanel.h"

#include "theme/BrandColor.h"
#include "theme/BrandMark.h"
#include "theme/QuilloraTypography.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "widgets/SymbolView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace quillora {

namespace {

constexpr qreal kSymbolSize = 22;
constexpr qreal kPanelTitleSize = 24;
constexpr qreal kDetailSize = 12;

// The mark, slightly see-through.
class FadedMark : public BrandMark {
public:
    FadedMark(qreal size, qreal opacity, QWidget* parent)
        : BrandMark(size, parent)
        , m_opacity(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Set before the mark is painted, since the opacity applies to what is drawn after it.
        painter.setOpacity(m_opacity);
        paintMark(painter, QRectF(0, 0, markSize(), markSize()));
    }

private:
    qreal m_opacity;
};

} // namespace

EmptyPanel::EmptyPanel(const QString& title, const QString& symbol, const QString& detail,
                       const std::optional<QString>& actionTitle, Action action, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_mark(new FadedMark(kMarkSize, kMarkOpacity, this))
    , m_symbolView(new SymbolView(symbol, kSymbolSize, BrandColor::periwinkle(), this))
    , m_title(new BrandLabel(title, QuilloraTypography::display(kPanelTitleSize), BrandColor::paper(), this))
    , m_detail(new BrandLabel(detail, QuilloraTypography::body(kDetailSize), BrandColor::muted(), this)) {
    m_title->setAlignment(Qt::AlignHCenter);
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setWordWrap(true);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);
    // This stretch and its twin at the end share the spare height equally, which keeps the column
    // centred vertically.
    stack->addStretch(1);
    stack->addWidget(m_mark, 0, Qt::AlignHCenter);
    stack->addWidget(m_symbolView, 0, Qt::AlignHCenter);
    stack->addWidget(m_title);
    stack->addWidget(m_detail);
    // An empty std::function tests false, so a title without an action gives no button, and
    // m_button stays null.
    if (actionTitle && action) {
        m_button = new BrandButton(std::make_unique<BrandPrimaryButtonStyle>(true), *actionTitle, {}, this);
        connect(m_button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
        stack->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    stack->addStretch(1);
}

int EmptyPanel::essentialHeight(int width) const {
    // At a width of 400 the detail wraps at 344. The floor of 1 keeps the width positive when the
    // panel is narrower than its padding.
    const int textWidth = std::max(1, width - 2 * kPadding);
    int height = 2 * kPadding + m_title->sizeHint().height() + kSpacing + m_detail->heightForWidth(textWidth);
    if (m_button) {
        height += kSpacing + m_button->sizeHint().height();
    }
    return height;
}

void EmptyPanel::fitDecorations() {
    // Measured from the parts' own hints, never from what is shown, so showing or hiding cannot feed back.
    const int essential = essentialHeight(width());
    // Say the essentials need 172, the symbol is 22 high and the mark 66: the symbol then shows
    // from 207 and the mark from 286. A panel 250 high keeps the symbol and drops the mark. As the
    // second limit builds on the first, the mark does not show without the symbol.
    const int withSymbol = essential + m_symbolView->height() + kSpacing;
    const int withMark = withSymbol + m_mark->height() + kSpacing;
    m_symbolView->setVisible(height() >= withSymbol);
    m_mark->setVisible(height() >= withMark);
}

void EmptyPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fit is worked out here and nowhere else, so code that changes a text or the button at a
    // constant size would have to call it too.
    fitDecorations();
}

QString EmptyPanel::title() const {
    return m_title->text();
}

QString EmptyPanel::detail() const {
    return m_detail->text();
}

} // namespace quillora
