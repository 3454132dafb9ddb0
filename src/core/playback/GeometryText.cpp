#include "playback/GeometryText.h"

#include <QList>
#include <QLocale>

#include <cmath>

namespace quillora {

namespace {

QString number(double value) {
    // Always C-locale digits, whatever the user's locale says.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Up to `count` decimal numbers ("-12", "3.5", ".5", "1e3") in the order they appear; other text is
// skipped. Numbers that overflow to infinity are not numbers a frame can hold and read as 0.
QList<double> scanNumbers(const QString& text, qsizetype count) {
    QList<double> numbers;
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length && numbers.size() < count) {
        const qsizetype start = i;
        qsizetype j = i;
        if (text[j] == u'-' || text[j] == u'+') {
            ++j;
        }
        const qsizetype mantissaStart = j;
        while (j < length && isDigit(text[j])) {
            ++j;
        }
        if (j < length && text[j] == u'.') {
            ++j;
            while (j < length && isDigit(text[j])) {
                ++j;
            }
        }
        const qsizetype mantissaLength = j - mantissaStart;
        const bool hasDigits = mantissaLength > 1 || (mantissaLength == 1 && text[mantissaStart] != u'.');
        if (!hasDigits) {
            i = start + 1;
            continue;
        }
        // An exponent counts only when digits follow it.
        if (j < length && (text[j] == u'e' || text[j] == u'E')) {
            qsizetype k = j + 1;
            if (k < length && (text[k] == u'-' || text[k] == u'+')) {
                ++k;
            }
            if (k < length && isDigit(text[k])) {
                while (k < length && isDigit(text[k])) {
                    ++k;
                }
                j = k;
            }
        }
        bool ok = false;
        const double value = text.mid(start, j - start).toDouble(&ok);
        numbers.append(ok && std::isfinite(value) ? value : 0.0);
        i = j;
    }
    while (numbers.size() < count) {
        numbers.append(0.0);
    }
    return numbers;
}

} // namespace

QString stringFromRect(const QRectF& rect) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

QString stringFromPoint(QPointF point) {
    return QStringLiteral("{%1, %2}").arg(number(point.x()), number(point.y()));
}

QRectF rectFromString(const QString& text) {
    const QList<double> n = scanNumbers(text, 4);
    return {n[0], n[1], n[2], n[3]};
}

QPointF pointFromString(const QString& text) {
    const QList<double> n = scanNumbers(text, 2);
    return {n[0], n[1]};
}

} // namespace quillora
