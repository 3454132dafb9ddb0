#include "workspace/EditorLineEndings.h"

#include <algorithm>
#include <vector>

namespace quillora {

namespace {

constexpr QChar kParagraphSeparator(0x2029);
constexpr QChar kLineSeparator(0x2028);
// The editor also takes these two as paragraph breaks.
constexpr QChar kFrameStart(0xFDD0);
constexpr QChar kFrameEnd(0xFDD1);

// Beyond this many inserted and removed lines the lines between the edits are paired in order instead: a
// rewrite that large has no line breaks left to keep.
constexpr qsizetype kMaximumEdits = 1000;

// The length of the stored line break at position i, 0 where none starts.
qsizetype breakLengthAt(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r')) {
        return i + 1 < text.size() && text[i + 1] == QLatin1Char('\n') ? 2 : 1;
    }
    if (c == QLatin1Char('\n') || c == kParagraphSeparator || c == kLineSeparator || c == kFrameStart ||
        c == kFrameEnd) {
        return 1;
    }
    return 0;
}

QList<QStringView> editorLines(QStringView raw) {
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == kParagraphSeparator || raw[i] == kLineSeparator) {
            lines.append(raw.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(raw.mid(start));
    return lines;
}

// The pairs of equal lines in a longest common run of a and b (Myers' difference), as (index in a, index
// in b) in increasing order; empty when more than kMaximumEdits lines differ.
std::vector<std::pair<qsizetype, qsizetype>> commonLines(const QList<QStringView>& a, const QList<QStringView>& b,
                                                         bool* withinLimit) {
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    const qsizetype limit = std::min(n + m, kMaximumEdits);
    // trace[d][k + d]: the furthest x on diagonal k after d edits.
    std::vector<std::vector<qsizetype>> trace;
    qsizetype edits = -1;
    for (qsizetype d = 0; d <= limit && edits < 0; ++d) {
        std::vector<qsizetype> v(size_t(2 * d + 1));
        for (qsizetype k = -d; k <= d; k += 2) {
            qsizetype x = 0;
            if (d > 0) {
                const std::vector<qsizetype>& previous = trace.back();
                const auto at = [&previous, d](qsizetype diagonal) {
                    return previous[size_t(diagonal + d - 1)];
                };
                x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            }
            qsizetype y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[size_t(k + d)] = x;
            if (x >= n && y >= m) {
                edits = d;
            }
        }
        trace.push_back(std::move(v));
    }
    *withinLimit = edits >= 0;
    std::vector<std::pair<qsizetype, qsizetype>> pairs;
    if (edits < 0) {
        return pairs;
    }
    qsizetype x = n;
    qsizetype y = m;
    for (qsizetype d = edits; d > 0; --d) {
        const std::vector<qsizetype>& previous = trace[size_t(d - 1)];
        const auto at = [&previous, d](qsizetype diagonal) {
            return previous[size_t(diagonal + d - 1)];
        };
        const qsizetype k = x - y;
        const qsizetype previousK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const qsizetype previousX = at(previousK);
        const qsizetype previousY = previousX - previousK;
        // The run of equal lines that ends this step; the one edit before it is skipped.
        while (x > previousX && y > previousY) {
            pairs.emplace_back(x - 1, y - 1);
            --x;
            --y;
        }
        x = previousX;
        y = previousY;
    }
    while (x > 0 && y > 0) {
        pairs.emplace_back(x - 1, y - 1);
        --x;
        --y;
    }
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

// For each line of current, the stored line it stands for (-1 for a new line): lines that are unchanged
// stand for themselves; changed lines between them stand for the changed stored lines, counted from the end.
QList<qsizetype> pairedLines(const QList<QStringView>& stored, const QList<QStringView>& current) {
    QList<qsizetype> partner(current.size(), -1);
    const qsizetype n = stored.size();
    const qsizetype m = current.size();
    qsizetype prefix = 0;
    while (prefix < n && prefix < m && stored[prefix] == current[prefix]) {
        partner[prefix] = prefix;
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && stored[n - 1 - suffix] == current[m - 1 - suffix]) {
        partner[m - 1 - suffix] = n - 1 - suffix;
        ++suffix;
    }
    const QList<QStringView> oldMiddle = stored.mid(prefix, n - prefix - suffix);
    const QList<QStringView> newMiddle = current.mid(prefix, m - prefix - suffix);
    // Changed lines are paired from their ends: a line break typed inside a changed stretch is new, and the
    // stretch's last line still ends in the break its stored line ended in.
    const auto pairFromTheEnd = [&](qsizetype oldFrom, qsizetype oldTo, qsizetype newFrom, qsizetype newTo) {
        for (qsizetype i = 1; oldTo - i >= oldFrom && newTo - i >= newFrom; ++i) {
            partner[prefix + newTo - i] = prefix + oldTo - i;
        }
    };
    bool withinLimit = false;
    const auto common = oldMiddle.size() == newMiddle.size()
                            ? decltype(commonLines(oldMiddle, newMiddle, &withinLimit)){}
                            : commonLines(oldMiddle, newMiddle, &withinLimit);
    if (!withinLimit) {
        pairFromTheEnd(0, oldMiddle.size(), 0, newMiddle.size());
        return partner;
    }
    qsizetype oldFrom = 0;
    qsizetype newFrom = 0;
    for (const auto& [oldIndex, newIndex] : common) {
        pairFromTheEnd(oldFrom, oldIndex, newFrom, newIndex);
        partner[prefix + newIndex] = prefix + oldIndex;
        oldFrom = oldIndex + 1;
        newFrom = newIndex + 1;
    }
    pairFromTheEnd(oldFrom, oldMiddle.size(), newFrom, newMiddle.size());
    return partner;
}

} // namespace

EditorLineEndings::EditorLineEndings()
    : EditorLineEndings(QString()) {}

EditorLineEndings::EditorLineEndings(const QString& stored)
    : m_stored(stored) {
    const QStringView text(m_stored);
    // How often each break occurs, in the order first seen, with the line it first ends.
    struct Count {
        QStringView lineBreak;
        qsizetype count = 0;
        qsizetype firstLine = 0;
    };
    QList<Count> counts;
    Line line;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = breakLengthAt(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        line.length = i - line.start;
        line.breakLength = length;
        const QStringView found = text.mid(i, length);
        // The editor's frame marks are kept where they stand but never given to a new line.
        if (found[0] != kFrameStart && found[0] != kFrameEnd) {
            auto counted =
                std::find_if(counts.begin(), counts.end(), [found](const Count& c) { return c.lineBreak == found; });
            if (counted == counts.end()) {
                counts.append({found, 0, m_lines.size()});
                counted = counts.end() - 1;
            }
            ++counted->count;
        }
        m_lines.append(line);
        i += length;
        line.start = i;
    }
    line.length = text.size() - line.start;
    line.breakLength = 0;
    m_lines.append(line);
    // The first of the most common.
    const auto best = std::max_element(counts.cbegin(), counts.cend(),
                                       [](const Count& x, const Count& y) { return x.count < y.count; });
    if (best != counts.cend()) {
        m_newLineBreakLine = best->firstLine;
    }
}

QString EditorLineEndings::editorText() const {
    QString joined;
    joined.reserve(m_stored.size());
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (i > 0) {
            joined += QLatin1Char('\n');
        }
        joined += text(m_lines[i]);
    }
    return joined;
}

QString EditorLineEndings::newLineBreak() const {
    return m_newLineBreakLine < 0 ? QStringLiteral("\n") : lineBreak(m_lines[m_newLineBreakLine]).toString();
}

QString EditorLineEndings::storedText(QStringView editorRaw) const {
    const QList<QStringView> current = editorLines(editorRaw);
    QList<QStringView> stored;
    stored.reserve(m_lines.size());
    for (const Line& line : m_lines) {
        stored.append(text(line));
    }
    if (current == stored) {
        return m_stored;
    }
    const QList<qsizetype> partner = pairedLines(stored, current);
    const QString added = newLineBreak();
    QString result;
    result.reserve(editorRaw.size() + m_lines.size());
    for (qsizetype j = 0; j < current.size(); ++j) {
        result += current[j];
        if (j + 1 == current.size()) {
            break;
        }
        const qsizetype from = partner[j];
        const QStringView next = from >= 0 && from + 1 < m_lines.size() ? lineBreak(m_lines[from]) : QStringView(added);
        // A lone CR, an empty line and an LF would read back as one CR LF, losing the empty line.
        if (result.endsWith(QLatin1Char('\r')) && next.startsWith(QLatin1Char('\n'))) {
            result += QStringLiteral("\r\n");
        } else {
            result += next;
        }
    }
    return result;
}

} // namespace quillora
