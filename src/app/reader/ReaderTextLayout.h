#pragma once

#include <QFont>
#include <QString>

#include <vector>

class QPainter;

namespace quillora {

// The reader's text broken into lines at one width: where each line starts in the text and where it sits.
// Laying out is the expensive step (done once per text, font size and width); drawing re-shapes only the
// lines asked for, so any band of a very long text draws quickly.
class ReaderTextLayout {
public:
    ReaderTextLayout() = default;
    // Leading-aligned lines of `font` wrapped at `width`, with `lineSpacing` points between lines.
    ReaderTextLayout(const QString& text, const QFont& font, qreal lineSpacing, qreal width);

    // The natural height of the laid-out text (0 for no lines).
    [[nodiscard]] qreal height() const { return m_height; }
    [[nodiscard]] qreal width() const { return m_width; }
    [[nodiscard]] int lineCount() const { return int(m_lines.size()); }
    [[nodiscard]] const QFont& font() const { return m_font; }
    // The top of a line (for tests and markers).
    [[nodiscard]] qreal lineTop(int index) const { return m_lines.at(std::size_t(index)).y; }
    [[nodiscard]] qreal lineHeight(int index) const { return m_lines.at(std::size_t(index)).height; }
    [[nodiscard]] QString lineText(int index) const;

    // Draws the lines that reach into [top, bottom) of the text, with the text's top at `origin`.
    void draw(QPainter& painter, QPointF origin, qreal top, qreal bottom) const;

private:
    struct Line {
        int start;
        int length;
        qreal y;
        qreal height;
        bool rightToLeft;
    };

    struct Paragraph {
        int start;
        int length;
    };
    // Lines of consecutive paragraphs, placed from 0, and the height they advance by.
    struct Run {
        std::vector<Line> lines;
        qreal advance = 0;
    };
    [[nodiscard]] Run layoutRun(const std::vector<Paragraph>& paragraphs, std::size_t first, std::size_t last,
                                const QFont& font) const;

    // Texts from this length on are laid out on up to kMaximumThreads threads.
    static constexpr qsizetype kParallelThreshold = 64 * 1024;
    static constexpr std::size_t kMaximumThreads = 4;

    QString m_text;
    QFont m_font;
    qreal m_lineSpacing = 0;
    qreal m_width = 0;
    qreal m_height = 0;
    std::vector<Line> m_lines;
};

} // namespace quillora
