#include "reader/ReaderTextLayout.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace quillora {

namespace {

QTextOption lineOption(QTextOption::WrapMode wrap, bool rightToLeft) {
    QTextOption option(Qt::AlignLeading);
    option.setWrapMode(wrap);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    return option;
}

} // namespace

ReaderTextLayout::ReaderTextLayout(const QString& text, const QFont& font, qreal lineSpacing, qreal width)
    : m_text(text)
    , m_font(font)
    , m_lineSpacing(lineSpacing)
    , m_width(std::max<qreal>(width, 0)) {
    qreal y = 0;
    int start = 0;
    while (start <= m_text.size()) {
        int end = m_text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = int(m_text.size());
        }
        int length = end - start;
        // A Windows line end counts as one break.
        if (length > 0 && m_text.at(end - 1) == QLatin1Char('\r')) {
            --length;
        }
        layoutParagraph(start, length, y);
        start = end + 1;
    }
    // The spacing goes between lines, not after the last.
    m_height = m_lines.empty() ? 0 : y - m_lineSpacing;
}

void ReaderTextLayout::layoutParagraph(int start, int length, qreal& y) {
    const QString paragraph = m_text.mid(start, length);
    const bool rightToLeft = paragraph.isRightToLeft();
    QTextLayout layout(paragraph, m_font);
    layout.setTextOption(lineOption(QTextOption::WrapAtWordBoundaryOrAnywhere, rightToLeft));
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(m_width);
        const qreal height = line.height();
        m_lines.push_back(Line{start + line.textStart(), line.textLength(), y, height, rightToLeft});
        y += height + m_lineSpacing;
    }
    layout.endLayout();
}

QString ReaderTextLayout::lineText(int index) const {
    const Line& line = m_lines.at(std::size_t(index));
    return m_text.mid(line.start, line.length);
}

void ReaderTextLayout::draw(QPainter& painter, QPointF origin, qreal top, qreal bottom) const {
    // The first line whose bottom reaches below `top`.
    auto it = std::lower_bound(m_lines.begin(), m_lines.end(), top,
                               [](const Line& line, qreal value) { return line.y + line.height <= value; });
    for (; it != m_lines.end() && it->y < bottom; ++it) {
        QTextLayout layout(m_text.mid(it->start, it->length), m_font);
        layout.setTextOption(lineOption(QTextOption::NoWrap, it->rightToLeft));
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(m_width);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        layout.draw(&painter, origin + QPointF(0, it->y));
    }
}

} // namespace quillora
