/*
 * Paints the small widgets that the reader's controls are assembled from and works out the sizes
 * that layouts ask them for. Brand colours are resolved against the widget inside each paintEvent,
 * so a repaint is enough to pick up a new palette. The notice measures and paints through one
 * shared layout function, which keeps the height it asks for in step with the lines it draws.
 * Every piece turns mouse tracking on, so it receives moves even when no button is held.
 */
#include "reader/ReaderChromeParts.h"

#include "theme/QuilloraTypography.h"
#include "theme/SymbolIcon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>

#include <memory>

namespace quillora {

namespace {

constexpr qreal kNoticeFontSize = 10.5;
constexpr qreal kNoticeHorizontalPadding = 12;
constexpr qreal kNoticeVerticalPadding = 6;
constexpr qreal kNoticeRadius = 10;
constexpr qreal kRaisedOpacity = 0.94;
constexpr int kSpeedMinimumWidth = 20;
constexpr qreal kSpeedFontSize = 10;

QFont noticeFont() {
    return QuilloraTypography::body(kNoticeFontSize, QFont::Medium);
}

} // namespace

ReaderCircleButton::ReaderCircleButton(const Look& look, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_look(look)
    , m_symbol(symbol) {
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // Relies on m_look being set by the initializer list, since sizeHint reads the diameter from
    // it.
    setFixedSize(sizeHint());
}

void ReaderCircleButton::setSymbol(const QString& symbol) {
    if (symbol != m_symbol) {
        m_symbol = symbol;
        update();
    }
}

void ReaderCircleButton::setDisabledOpacity(qreal opacity) {
    m_disabledOpacity = opacity;
    update();
}

QSize ReaderCircleButton::sizeHint() const {
    return {qCeil(m_look.diameter), qCeil(m_look.diameter)};
}

// Only the disc takes clicks, not the corners of the square around it. The half-pixel shift tests
// the centre of the pixel: with a diameter of 26 the limit is 169, so pixel (13, 13) gives 0.5 and
// hits, while (0, 0) gives 312.5 and misses.
bool ReaderCircleButton::hitButton(const QPoint& pos) const {
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    return d.x() * d.x() + d.y() * d.y() <= m_look.diameter * m_look.diameter / 4;
}

void ReaderCircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    const QRectF circle(0, 0, m_look.diameter, m_look.diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.fill.resolve(this));
    painter.drawEllipse(circle);
    const qreal side = m_look.symbolSize;
    SymbolIcon::paint(painter, m_symbol,
                      QRectF(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side),
                      m_look.symbolColor.resolve(this));
}

ReaderMicrophoneNotice::ReaderMicrophoneNotice(QWidget* parent)
    : QWidget(parent) {
    setMouseTracking(true);
    setMaximumWidth(kMaximumWidth);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on the width, because a narrower card wraps its text into more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ReaderMicrophoneNotice::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    // New text can change the width and the number of lines, so the layout has to measure again; a
    // repaint alone would keep the old size.
    updateGeometry();
    update();
}

namespace {

// Lays the notice's text out at a width: each line centred, at most three lines.
struct NoticeLayout {
    // Held by pointer so that the result can be returned by value, as a QTextLayout cannot be
    // copied.
    std::unique_ptr<QTextLayout> layout;
    int lines = 0;
    qreal height = 0;
    qreal naturalWidth = 0;
};

// Takes lines from the text one by one, each placed below the last, until the text runs out or the
// maximum is reached. Text past the last allowed line is left out without an ellipsis. Callers
// pass a width of at least 1.
NoticeLayout layoutNotice(const QString& text, qreal textWidth) {
    NoticeLayout result;
    result.layout = std::make_unique<QTextLayout>(text, noticeFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result.layout->setTextOption(option);
    result.layout->beginLayout();
    qreal y = 0;
    while (result.lines < ReaderMicrophoneNotice::kMaximumLines) {
        QTextLine line = result.layout->createLine();
        if (!line.isValid()) {
            break;
        }
        // The width comes before the measurements below, because setting it is what fills the line
        // with text.
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        result.naturalWidth = std::max(result.naturalWidth, line.naturalTextWidth());
        ++result.lines;
    }
    result.layout->endLayout();
    result.height = y;
    return result;
}

} // namespace

// Lays the text out afresh at the current width, less the padding on both sides: 380 leaves 356
// for text. The floor of 1 keeps the width positive when the widget is narrower than its padding.
int ReaderMicrophoneNotice::lineCount() const {
    return layoutNotice(m_text, std::max<qreal>(1, width() - 2 * kNoticeHorizontalPadding)).lines;
}

// Asks for the width of the text on a single line, up to the maximum, and the height that goes
// with it. An advance of 200.3 becomes 224.3 and rounds up to 225; an advance of 500 is held to
// 380 and wraps.
QSize ReaderMicrophoneNotice::sizeHint() const {
    const qreal natural = QFontMetricsF(noticeFont()).horizontalAdvance(m_text);
    const int width = std::min(kMaximumWidth, qCeil(natural + 2 * kNoticeHorizontalPadding));
    return {width, heightForWidth(width)};
}

int ReaderMicrophoneNotice::heightForWidth(int width) const {
    const NoticeLayout laid = layoutNotice(m_text, std::max<qreal>(1, width - 2 * kNoticeHorizontalPadding));
    return qCeil(laid.height + 2 * kNoticeVerticalPadding);
}

void ReaderMicrophoneNotice::mousePressEvent(QMouseEvent* event) {
    // An ignored press would travel on to the parent widget; accepting it ends it here.
    event->accept();
}

void ReaderMicrophoneNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kNoticeRadius, kNoticeRadius);
    painter.fillPath(card, BrandColor::inkRaised().opacity(kRaisedOpacity).resolve(this));
    const qreal textWidth = std::max<qreal>(1, width() - 2 * kNoticeHorizontalPadding);
    const NoticeLayout laid = layoutNotice(m_text, textWidth);
    painter.setPen(BrandColor::paper().resolve(this));
    painter.setClipRect(rect());
    // Centres the block of lines. In a widget shorter than its text this turns negative, and the
    // clip then cuts the top and bottom evenly.
    const qreal top = (height() - laid.height) / 2;
    for (int i = 0; i < laid.lines; ++i) {
        // Each line already carries its own vertical position from the layout, so all are drawn
        // from the same origin.
        laid.layout->lineAt(i).draw(&painter, QPointF(kNoticeHorizontalPadding, top));
    }
}

ReaderTransportBar::ReaderTransportBar(QWidget* parent)
    : QWidget(parent) {
    setMouseTracking(true);
    setMaximumWidth(kMaximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ReaderTransportBar::sizeHint() const {
    // The height comes from the layout that the chrome view installs on the bar.
    return {kMaximumWidth, QWidget::sizeHint().height()};
}

void ReaderTransportBar::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void ReaderTransportBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Half the height makes the ends full half circles.
    const qreal radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, BrandColor::inkRaised().opacity(kRaisedOpacity).resolve(this));
}

ReaderSpeedValue::ReaderSpeedValue(QWidget* parent)
    : QWidget(parent) {
    setMouseTracking(true);
    setFont(QuilloraTypography::monospaced(kSpeedFontSize));
    setMinimumWidth(kSpeedMinimumWidth);
    setToolTip(QStringLiteral("Reading speed"));
}

QString ReaderSpeedValue::format(double speed) {
    return QString::asprintf("%.0f", speed);
}

void ReaderSpeedValue::setSpeed(double speed) {
    // The rounded text is compared, not the speed: going from 42.1 to 42.3 reads 42 both times and
    // costs no layout or repaint.
    const QString text = format(speed);
    if (text != m_text) {
        m_text = text;
        updateGeometry();
        update();
    }
}

QSize ReaderSpeedValue::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The minimum keeps the hint, and so the slider beside it, steady while short values change.
    return {std::max(kSpeedMinimumWidth, qCeil(metrics.horizontalAdvance(m_text))), qCeil(metrics.height())};
}

void ReaderSpeedValue::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(BrandColor::muted().resolve(this));
    painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, m_text);
}

// Starts muted, the colour voiceColor also gives while playback is stopped.
ReaderVoiceDot::ReaderVoiceDot(QWidget* parent)
    : QWidget(parent)
    , m_color(BrandColor::muted()) {
    setMouseTracking(true);
    setFixedSize(6, 6);
}

void ReaderVoiceDot::setColor(const BrandColor& color) {
    if (!(color == m_color)) {
        m_color = color;
        update();
    }
}

void ReaderVoiceDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.resolve(this));
    painter.drawEllipse(QRectF(0, 0, 6, 6));
}

} // namespace quillora
