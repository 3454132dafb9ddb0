/*
 * Cuts the text at newlines, wraps the pieces with QTextLayout and records each line's place in
 * the text and on the page. The constructor shares the paragraphs out as contiguous runs, has
 * layoutRun place each run from zero, then stacks the runs into m_lines. Later draw finds the
 * lines of a band in m_lines and shapes just those again from the stored text.
 */
#include "reader/ReaderTextLayout.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <thread>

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
    std::vector<Paragraph> paragraphs;
    int start = 0;
    // The <= keeps the empty paragraph after a final newline and gives an empty text one
    // paragraph, so the list is never empty. For a, CR, LF, b the loop stores {0, 1} and {3, 1}.
    while (start <= m_text.size()) {
        int end = int(m_text.indexOf(QLatin1Char('\n'), start));
        if (end < 0) {
            end = int(m_text.size());
        }
        int length = end - start;
        // A Windows line end counts as one break.
        if (length > 0 && m_text.at(end - 1) == QLatin1Char('\r')) {
            --length;
        }
        paragraphs.push_back({start, length});
        start = end + 1;
    }

    // Shaping is the slow part and paragraphs wrap independently of each other, so a long text is laid out
    // in a few contiguous runs of paragraphs at once, then the runs are stacked in order.
    const std::size_t runs = m_text.size() < kParallelThreshold
                                 ? 1
                                 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaximumThreads);
    std::vector<Run> results(std::min(runs, paragraphs.size()));
    // With 100000 characters and four runs the share is 25001, so the cuts fall at the first
    // paragraphs starting at or after 25001, 50002 and 75003.
    const qsizetype share = m_text.size() / qsizetype(results.size()) + 1;
    std::vector<std::size_t> bounds{0};
    // A paragraph adds at most one bound, so no run is empty; a few long paragraphs can give fewer
    // runs than planned, hence the resize below.
    for (std::size_t i = 0; i < paragraphs.size() && bounds.size() < results.size(); ++i) {
        if (paragraphs[i].start >= share * qsizetype(bounds.size())) {
            bounds.push_back(i);
        }
    }
    bounds.push_back(paragraphs.size());
    results.resize(bounds.size() - 1);
    if (results.size() == 1) {
        results[0] = layoutRun(paragraphs, 0, paragraphs.size(), m_font);
    } else {
        // Each thread gets a font of its own: a font's internals are not shared across threads.
        const QString fontDescription = m_font.toString();
        const int pixelSize = m_font.pixelSize();
        std::vector<std::thread> workers;
        for (std::size_t i = 1; i < results.size(); ++i) {
            // Each worker writes its own element of results, whose size stays fixed until the
            // joins; i is captured by value because the loop goes on changing it.
            workers.emplace_back([&, i] {
                QFont own;
                own.fromString(fontDescription);
                own.setPixelSize(pixelSize);
                results[i] = layoutRun(paragraphs, bounds[i], bounds[i + 1], own);
            });
        }
        results[0] = layoutRun(paragraphs, bounds[0], bounds[1], m_font);
        for (auto& worker : workers) {
            worker.join();
        }
    }

    qreal y = 0;
    for (Run& run : results) {
        for (Line& line : run.lines) {
            line.y += y;
            m_lines.push_back(line);
        }
        y += run.advance;
    }
    // The spacing goes between lines, not after the last.
    m_height = m_lines.empty() ? 0 : y - m_lineSpacing;
}

ReaderTextLayout::Run ReaderTextLayout::layoutRun(const std::vector<Paragraph>& paragraphs, std::size_t first,
                                                  std::size_t last, const QFont& font) const {
    Run run;
    for (std::size_t i = first; i < last; ++i) {
        const Paragraph& paragraph = paragraphs[i];
        const QString text = m_text.mid(paragraph.start, paragraph.length);
        // Judged on the whole paragraph and stored with each line, since a wrapped piece alone
        // could read the other way.
        const bool rightToLeft = text.isRightToLeft();
        QTextLayout layout(text, font);
        layout.setTextOption(lineOption(QTextOption::WrapAtWordBoundaryOrAnywhere, rightToLeft));
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(m_width);
            const qreal height = line.height();
            run.lines.push_back(
                Line{paragraph.start + line.textStart(), line.textLength(), run.advance, height, rightToLeft});
            // Lines of height 20 with spacing 5 start at 0, 25 and 50 and leave an advance of 75;
            // the constructor takes the last 5 off for a height of 70.
            run.advance += height + m_lineSpacing;
        }
        layout.endLayout();
    }
    return run;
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
        // The break was already chosen in layoutRun, so the piece must stay on one line here.
        layout.setTextOption(lineOption(QTextOption::NoWrap, it->rightToLeft));
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLeadingIncluded(true);
            // The width still matters without wrapping: a right-to-left line is aligned to its far
            // edge.
            line.setLineWidth(m_width);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        layout.draw(&painter, origin + QPointF(0, it->y));
    }
}

} // namespace quillora
