// Times the reader at its heaviest: a 1 MiB script at 72 points in a 1920 × 1080 reader.
// Prints the time of one relayout and the median and 99th percentile of one tick (advance + paint)
// over 600 frames. Run with QT_QPA_PLATFORM=offscreen.
#include "playback/PlaybackController.h"
#include "reader/ReaderTextLayer.h"
#include "theme/BrandResources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quillora;

namespace {

QString makeScript(qsizetype bytes) {
    static const char* const words[] = {"the",     "reader",  "scrolls", "while", "you",   "speak",    "slowly",
                                        "and",     "clearly", "towards", "a",     "quiet", "audience", "of",
                                        "friends", "who",     "listen",  "to",    "every", "word",     "script"};
    QString text;
    text.reserve(bytes);
    quint32 state = 12345;
    int sentence = 0;
    while (text.size() < bytes) {
        state = state * 1664525u + 1013904223u;
        text += QString::fromLatin1(words[(state >> 16) % (sizeof(words) / sizeof(*words))]);
        if ((state >> 8) % 11 == 0) {
            text += QStringLiteral(". ");
            if (++sentence % 5 == 0) {
                text += QStringLiteral("\n\n");
            }
        } else {
            text += QLatin1Char(' ');
        }
    }
    text.truncate(bytes);
    return text;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    BrandResources::registerFonts();

    const QString script = makeScript(1 << 20);
    ReaderTextLayer layer;
    layer.resize(1920, 1080);
    layer.setFontSize(72);
    layer.setText(script);

    QElapsedTimer timer;
    timer.start();
    layer.ensureLayout();
    const double relayoutMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("relayout: %.1f ms (%d lines, %.0f points tall)\n", relayoutMs, layer.textLayout()->lineCount(),
                layer.contentHeight());

    PlaybackController playback;
    playback.setSpeed(180);
    playback.toggle();
    const double maxOffset = layer.contentHeight() - 1080;
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ticks;
    for (int i = 0; i < 600; ++i) {
        timer.restart();
        playback.advance(1.0 / 30, maxOffset);
        layer.setOffset(playback.offset());
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        layer.render(&painter);
        painter.end();
        ticks.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("tick at 180 points/s over 600 frames: median %.2f ms, p99 %.2f ms, max %.2f ms; %d tiles drawn\n",
                percentile(ticks, 0.5), percentile(ticks, 0.99), percentile(ticks, 1.0), layer.tilesDrawn());
    return 0;
}
