/*
 * Draws one script of the sidebar as a button and turns clicks, accessibility presses and the
 * menu's delete entry into the two callbacks it was given. Painting, the size hint and the check
 * for a needless repaint all reduce the content through previewOf, so they agree on what is
 * visible. Fonts, metrics and the common row height come from one cached RowFonts. The row decides
 * neither the selection nor the deletion itself: it calls out, and learns the outcome through
 * setSelected and setScript.
 */
#include "workspace/ScriptListRow.h"

#include "theme/BrandColor.h"
#include "theme/FocusRing.h"
#include "theme/QuilloraTypography.h"
#include "theme/SymbolIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace quillora {

namespace {

constexpr qreal kHorizontalPadding = 10;
constexpr qreal kVerticalPadding = 8;
constexpr qreal kSymbolSide = 15;
constexpr qreal kSpacing = 10;
constexpr qreal kRowLineSpacing = 4;
constexpr qreal kRowTitleSize = 13;
constexpr qreal kPreviewSize = 10.5;

// The fonts of every row with their metrics. Building a font and measuring it cost more than placing or painting
// a row, and a change to the library places and paints the rows on screen: made once, and again only when the
// application's fonts change.
struct RowFonts {
    // The members are initialised in the order they are declared, and each may use only those
    // above it: the metrics need the fonts, and the height needs the metrics.
    int generation = QuilloraTypography::installedFontsGeneration();
    QFont title = QuilloraTypography::body(kRowTitleSize, QFont::DemiBold);
    QFont preview = QuilloraTypography::body(kPreviewSize);
    QFontMetricsF titleMetrics{title};
    QFontMetricsF previewMetrics{preview};
    // With line heights of 16 and 13.5 the text block is 16 + 4 + 13.5 = 33.5, more than the
    // symbol's 15, so the row is 49.5 rounded up to 50.
    int rowHeight = qCeil(2 * kVerticalPadding +
                          std::max(kSymbolSide, titleMetrics.height() + kRowLineSpacing + previewMetrics.height()));
};

const RowFonts& rowFonts() {
    // Reachable until the process ends, so never destroyed after the application.
    static RowFonts* fonts = nullptr;
    if (fonts == nullptr || fonts->generation != QuilloraTypography::installedFontsGeneration()) {
        // The new set is built and stored before the old one is deleted. References taken earlier
        // dangle from then on, so callers fetch the fonts at each use and do not keep them.
        delete std::exchange(fonts, new RowFonts);
    }
    return *fonts;
}

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

// What a row shows of a script's text: its first line, and whether more than white space follows it.
struct Preview {
    bool empty = true;
    QStringView line;
    bool cut = false;

    friend bool operator==(const Preview&, const Preview&) = default;
};

// The line is a view into content, which must outlive the result. "Hello\nworld" gives "Hello"
// with cut set; "Hello\n  " gives "Hello" without it; "\nworld" gives an empty line with cut set,
// which is not the same as empty.
Preview previewOf(const QString& content) {
    const auto end = std::find_if(content.cbegin(), content.cend(), isLineBreak);
    // Stepping past end is valid only because the first test rules out the end of the text. After
    // "\r\n" the search starts at the '\n', which counts as white space and so does not mark the
    // line as cut.
    const bool cut =
        end != content.cend() && std::any_of(end + 1, content.cend(), [](QChar c) { return !c.isSpace(); });
    return {content.isEmpty(), QStringView(content.cbegin(), end), cut};
}

// Screen readers hear the row as a button named after the script, selected while it is.
class ScriptListRowAccessible : public QAccessibleWidget {
public:
    explicit ScriptListRowAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Button) {
        // Objects connected to this signal are reported to assistive tools as controlled by the
        // row.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // Read from the row at each query, so no second copy of the selection has to be kept in
        // step.
        state.selected = static_cast<const ScriptListRow*>(widget())->isSelected();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // Goes through click(), so a press from a screen reader runs the same connection as
            // the mouse, without the position test in hitButton.
            static_cast<ScriptListRow*>(widget())->click();
        }
    }
};

QAccessibleInterface* rowAccessibleFactory(const QString& className, QObject* object) {
    // Qt asks with the class name from the meta-object, namespace included, so this text has to
    // follow any renaming or moving of the class. Returning null leaves the object to other
    // factories.
    if (className == QLatin1String("quillora::ScriptListRow") && object && object->isWidgetType()) {
        return new ScriptListRowAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

ScriptListRow::ScriptListRow(const ScriptDocument& script, bool isSelected, Action select, Action remove,
                             QWidget* parent)
    : QAbstractButton(parent)
    , m_script(script)
    , m_isSelected(isSelected)
    , m_select(std::move(select))
    , m_delete(std::move(remove)) {
    // Installed once per process, by the first row, and before the name is set below: that may
    // already make Qt ask for the row's accessible interface.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // A click passes over the row to the nearest ancestor that accepts focus, which is how
    // ScriptList gets the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_select) {
            m_select();
        }
    });
    refreshAccessibility();
}

void ScriptListRow::setScript(const ScriptDocument& script) {
    // Both comparisons need the old script, so they come before it is replaced. Going from
    // "Hello\na" to "Hello\nab" changes nothing on screen, but the first letter typed below
    // "Hello" does, since the ellipsis appears.
    const bool sameTitle = script.title == m_script.title;
    // Typing below the first line, as most typing is, leaves the row as it was drawn.
    const bool looksTheSame = sameTitle && previewOf(script.content) == previewOf(m_script.content);
    // Stored even when the row looks the same, because script() must hand out the current content.
    m_script = script;
    if (looksTheSame) {
        return;
    }
    // The name tells only the title; announcing it again for every saved keystroke would be noise too.
    if (!sameTitle) {
        refreshAccessibility();
    }
    update();
}

void ScriptListRow::setSelected(bool isSelected) {
    // ScriptList calls this for the existing rows at every placement, scrolling included; without
    // the early return each call would repaint the row and announce a change.
    if (isSelected == m_isSelected) {
        return;
    }
    m_isSelected = isSelected;
    update();
    QAccessible::State changed;
    // Marks which state changed, not its new value; a client reads that from state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ScriptListRow::refreshAccessibility() {
    // The title as stored, also when empty.
    setAccessibleName(m_script.title + QStringLiteral(", script"));
}

QString ScriptListRow::titleLine(const QString& title) {
    return title.isEmpty() ? QStringLiteral("Untitled Script") : title;
}

QString ScriptListRow::previewLine(const QString& content) {
    const Preview preview = previewOf(content);
    if (preview.empty) {
        return QStringLiteral("Empty script");
    }
    // One line: the first one, marked as cut when more text follows it.
    if (preview.line.size() == content.size()) {
        return content;
    }
    QString line = preview.line.toString();
    if (preview.cut) {
        line += QChar(0x2026);
    }
    return line;
}

// ScriptList converts between scroll offsets and row positions with this one height, so it must
// not depend on the script.
int ScriptListRow::rowHeight() {
    return rowFonts().rowHeight;
}

QSize ScriptListRow::sizeHint() const {
    const QFontMetricsF& title = rowFonts().titleMetrics;
    const QFontMetricsF& preview = rowFonts().previewMetrics;
    // The width at which neither line needs an ellipsis; paintEvent shortens the text in anything
    // narrower.
    const qreal width = 2 * kHorizontalPadding + kSymbolSide + kSpacing +
                        std::max(title.horizontalAdvance(titleLine(m_script.title)),
                                 preview.horizontalAdvance(previewLine(m_script.content)));
    return {qCeil(width), rowHeight()};
}

QSize ScriptListRow::minimumSizeHint() const {
    // That is 2 * 10 + 15 + 10 = 45 wide, with nothing for the text, so a long title never keeps
    // the sidebar from shrinking.
    return {qCeil(2 * kHorizontalPadding + kSymbolSide + kSpacing), rowHeight()};
}

bool ScriptListRow::hitButton(const QPoint& pos) const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // Clicks in the cut-off corners do not count. The half pixel tests the pixel's centre: (0, 0)
    // becomes (0.5, 0.5), about 10.6 from the corner circle's centre at (8, 8) and so outside its
    // radius of 8.
    return shape.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ScriptListRow::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(kDeleteTitle);
    connect(remove, &QAction::triggered, this, [this] {
        if (m_delete) {
            m_delete();
        }
    });
    // Returns at once, so this handler is no longer running when the user picks an entry; the menu
    // deletes itself on closing.
    menu->popup(event->globalPos());
    emit contextMenuShown(menu);
    event->accept();
}

void ScriptListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (m_isSelected) {
        QPainterPath shape;
        shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
        painter.fillPath(shape, BrandColor::paper().opacity(kSelectedOpacity).resolve(this));
    }

    const QRectF content =
        bounds.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    SymbolIcon::paint(painter, QStringLiteral("doc.text"),
                      QRectF(content.left(), content.center().y() - kSymbolSide / 2, kSymbolSide, kSymbolSide),
                      BrandColor::muted().resolve(this));

    const RowFonts& fonts = rowFonts();
    const QFontMetricsF& titleMetrics = fonts.titleMetrics;
    const QFontMetricsF& previewMetrics = fonts.previewMetrics;
    const qreal textLeft = content.left() + kSymbolSide + kSpacing;
    // In a row 200 wide the content runs from 10 to 190 and the text starts at 35, leaving 155. A
    // row too narrow for text gets 0 instead of a negative width.
    const qreal textWidth = std::max<qreal>(0, content.right() - textLeft);
    const qreal blockHeight = titleMetrics.height() + kRowLineSpacing + previewMetrics.height();
    const qreal top = content.center().y() - blockHeight / 2;

    painter.setFont(fonts.title);
    painter.setPen(BrandColor::paper().resolve(this));
    painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(titleLine(m_script.title), Qt::ElideRight, textWidth));

    painter.setFont(fonts.preview);
    painter.setPen(BrandColor::muted().resolve(this));
    painter.drawText(
        QRectF(textLeft, top + titleMetrics.height() + kRowLineSpacing, textWidth, previewMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        previewMetrics.elidedText(previewLine(m_script.content), Qt::ElideRight, textWidth));
    // The list holds the keyboard for its selected row.
    if (m_isSelected && parentWidget() != nullptr && parentWidget()->hasFocus()) {
        FocusRing::paint(painter, bounds, kCornerRadius, this);
    }
}

} // namespace quillora
