/*
 * Draws the whole reader view into an image and checks or saves the result. Each test builds a
 * Reader with a temporary folder, settings, a script and a view, waits until the view is exposed
 * and configured, sets playback and pointer state, and then renders. One test compares the ground,
 * the text fade and a marker with computed colours, one compares mirrored text with a flipped copy
 * of the plain picture, and one only saves pictures of four states.
 */
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "reader/OverlayReaderView.h"
#include "reader/ReaderChromeView.h"
#include "reader/ReaderInteractionView.h"
#include "reader/ReaderTextLayer.h"
#include "reader/ReadingMarkers.h"
#include "settings/SettingsStore.h"
#include "theme/BrandColor.h"
#include "theme/BrandResources.h"

#include "TestSupport.h"

#include <QPainter>
#include <QTest>

using namespace quillora;

namespace {

const QString kSpeech = QStringLiteral(
    "Good evening, and thank you all for coming tonight. We started this project with a simple question: how do "
    "you speak to a camera and still sound like yourself?\n\nThe answer, it turns out, is to keep your eyes on the "
    "words without letting anyone notice. A reader that scrolls at your pace, pauses when you pause, and gets out "
    "of the way when you do not need it.\n\nSo let us begin with the first part of the story, which starts in a "
    "small kitchen with a laptop balanced on a stack of cookbooks.");

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first. Leaving out
    // DrawWindowBackground keeps Qt from filling the widget's rectangle, so places where nothing
    // is painted keep alpha 0, which the corner check relies on.
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// How far a pixel is from a colour, in the largest channel difference.
int distance(const QColor& a, const QColor& b) {
    return std::max(
        {qAbs(a.red() - b.red()), qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue()), qAbs(a.alpha() - b.alpha())});
}

// A colour drawn over an opaque-or-not ground, as premultiplied source-over gives it.
QColor over(const QColor& top, const QColor& ground) {
    // QColor holds straight channels, so the premultiplied sum is divided by the resulting alpha.
    // Paper at 0.55 over a ground at 0.92 gives a = 0.55 + 0.92 × 0.45 = 0.964. At least one of
    // the colours must have some alpha, or a is zero.
    const qreal a = top.alphaF() + ground.alphaF() * (1 - top.alphaF());
    const auto channel = [&](qreal t, qreal g) {
        return (t * top.alphaF() + g * ground.alphaF() * (1 - top.alphaF())) / a;
    };
    return QColor::fromRgbF(float(channel(top.redF(), ground.redF())), float(channel(top.greenF(), ground.greenF())),
                            float(channel(top.blueF(), ground.blueF())), float(a));
}

// Members are destroyed in reverse order, so the view goes before the library, playback and
// settings it was given pointers to, and the folder goes last, after the objects that use its
// path.
struct Reader {
    explicit Reader(BrandAppearance appearance)
        : settings(folder.filePath("settings.ini"), QSettings::IniFormat)
        , library(folder.path()) {
        settings.setValue("quillora.mac.appearance", appearance == BrandAppearance::dark ? "dark" : "light");
        library.createScript(QStringLiteral("Opening"), kSpeech + QStringLiteral("\n\n") + kSpeech);
        view = std::make_unique<OverlayReaderView>(&library, &playback, &settings);
        // The tests read the opacity and render straight after a change, so nothing may still be
        // animating.
        view->setReduceMotion(true);
        view->resize(600, 400);
        view->show();
    }
    test::TempFolder folder;
    SettingsStore settings;
    ScriptLibrary library;
    PlaybackController playback;
    std::unique_ptr<OverlayReaderView> view;
};

} // namespace

class TestReaderRendering : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, as the fonts must be registered before a view lays out text with
    // them.
    void initTestCase() { BrandResources::registerFonts(); }
    void drawsGroundTextFadeAndMarkers_data();
    void drawsGroundTextFadeAndMarkers();
    void mirroredTextIsFlipped();
    void screenshots();
};

void TestReaderRendering::drawsGroundTextFadeAndMarkers_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void TestReaderRendering::drawsGroundTextFadeAndMarkers() {
    QFETCH(bool, dark);
    const auto appearance = dark ? BrandAppearance::dark : BrandAppearance::light;
    Reader reader(appearance);
    QVERIFY(QTest::qWaitForWindowExposed(reader.view.get()));
    QTRY_VERIFY(reader.view->configured());
    // Text under the top edge: scrolled by more than the top padding.
    reader.playback.nudge(120, reader.view->maxOffset());
    reader.view->interaction()->clearPointer();
    reader.playback.toggle(); // playing and untouched: no controls over the text
    QCOMPARE(reader.view->controlsOpacity(), 0.0);
    const QImage image = render(*reader.view);

    QColor ground = BrandColor::ink().resolve(appearance);
    ground.setAlphaF(0.92f);
    // The ground at the playback opacity, away from text, markers and grips.
    QVERIFY2(distance(image.pixelColor(20, 300), ground) <= 1,
             qPrintable(image.pixelColor(20, 300).name(QColor::HexArgb)));
    // Outside the rounded corner nothing is drawn.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);

    // The largest difference from the ground along one row, which tells how strongly text shows
    // there. Scanning x from 48 to 551 leaves 48 pixels out at each side of the 600-pixel view,
    // away from the rounded corners.
    const auto rowContrast = [&](int y) {
        int most = 0;
        for (int x = 48; x < 552; ++x) {
            most = std::max(most, distance(image.pixelColor(x, y), ground));
        }
        return most;
    };
    // The text fades out completely at the top edge and is fully drawn in the middle.
    int middle = 0;
    for (int y = 100; y < 300; ++y) {
        middle = std::max(middle, rowContrast(y));
    }
    QVERIFY2(middle > 150, qPrintable(QString::number(middle)));
    QVERIFY2(rowContrast(0) <= 4, qPrintable(QString::number(rowContrast(0))));
    QVERIFY2(rowContrast(399) <= 4, qPrintable(QString::number(rowContrast(399))));
    // Across the top 12 % the text comes in along the mask's ramp.
    const int fadeEnd = qRound(400 * ReaderTextLayer::kFadeInEnd);
    int fading = 0;
    for (int y = 2; y < fadeEnd; ++y) {
        const int contrast = rowContrast(y);
        // Rows between lines hold no ink, so the ramp can only be an upper limit. With fadeEnd =
        // 48 and middle = 200, row 12 may reach 200 × 12 / 48 + 16 = 66, where the 16 is slack.
        QVERIFY2(contrast <= middle * y / fadeEnd + 16, qPrintable(QStringLiteral("row %1: %2").arg(y).arg(contrast)));
        fading = std::max(fading, contrast);
    }
    // Without this, the limit above would also hold if no text were drawn near the top.
    QVERIFY2(fading > 20, qPrintable(QString::number(fading)));

    // The left marker's triangle: paper at 0.55 over the ground.
    const qreal s = reader.view->markers()->markerSize();
    const QPoint inside(qRound(1.0 * s), qRound(reader.view->markers()->centerY()));
    const QColor marker = over(BrandColor::paper().opacity(0.55).resolve(appearance), ground);
    QVERIFY2(distance(image.pixelColor(inside), marker) <= 3,
             qPrintable(image.pixelColor(inside).name(QColor::HexArgb)));
    QVERIFY(distance(image.pixelColor(qRound(2.2 * s), inside.y()), ground) <= 1);
}

void TestReaderRendering::mirroredTextIsFlipped() {
    Reader reader(BrandAppearance::dark);
    QVERIFY(QTest::qWaitForWindowExposed(reader.view.get()));
    QTRY_VERIFY(reader.view->configured());
    reader.view->interaction()->clearPointer();
    reader.playback.toggle();
    const QImage plain = render(*reader.view);
    reader.playback.setMirrored(true);
    const QImage mirrored = render(*reader.view);
    QVERIFY(mirrored.save(test::screenshotPath("reader-mirrored-dark.png")));
    // Compare the text band (markers and grips are symmetric, the controls are hidden). Glyphs drawn
    // flipped are placed and antialiased a little differently, so a pixel matches when one of its
    // horizontal neighbours in the flipped picture is close to it.
    const QRect band(0, 150, 600, 100);
    const QImage flipped = plain.copy(band).mirrored(true, false);
    const QImage seen = mirrored.copy(band);
    int differing = 0;
    int differingFromPlain = 0;
    for (int y = 0; y < band.height(); ++y) {
        for (int x = 0; x < band.width(); ++x) {
            int nearest = 255;
            for (int dx = -1; dx <= 1; ++dx) {
                if (x + dx >= 0 && x + dx < band.width()) {
                    nearest = std::min(nearest, distance(seen.pixelColor(x, y), flipped.pixelColor(x + dx, y)));
                }
            }
            differing += nearest > 60 ? 1 : 0;
            // plain is the full picture while seen starts at row 150, hence the added band.top().
            differingFromPlain += distance(seen.pixelColor(x, y), plain.pixelColor(x, y + band.top())) > 60 ? 1 : 0;
        }
    }
    // Fewer than a quarter as many pixels may differ from the flipped picture as from the plain
    // one: 100 against 500 passes, 200 against 500 does not. If the two renderings were identical,
    // differingFromPlain would be 0 and the strict comparison would fail.
    QVERIFY2(differing * 4 < differingFromPlain,
             qPrintable(QStringLiteral("%1 against %2").arg(differing).arg(differingFromPlain)));
}

// Nothing here compares pixels; the test fails only when a wait runs out or a picture cannot be
// saved. The four states build on each other in order, so a call moved up changes the later
// pictures.
void TestReaderRendering::screenshots() {
    for (const bool dark : {false, true}) {
        const auto appearance = dark ? BrandAppearance::dark : BrandAppearance::light;
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        Reader reader(appearance);
        QVERIFY(QTest::qWaitForWindowExposed(reader.view.get()));
        QTRY_VERIFY(reader.view->configured());
        reader.playback.setSpeed(52.6);
        QTest::mouseMove(reader.view->interaction(), QPoint(596, 200)); // the right edge lights its grip
        QVERIFY(render(*reader.view).save(test::screenshotPath("reader-stopped" + suffix)));

        reader.playback.setVoiceMode(PlaybackController::VoiceMode::pauseWhileSpeaking);
        reader.playback.setMicrophoneStatus(QStringLiteral("Requesting microphone access…"));
        reader.playback.toggle();
        QVERIFY(render(*reader.view).save(test::screenshotPath("reader-microphone" + suffix)));

        reader.playback.setVoiceMode(PlaybackController::VoiceMode::off);
        // The pointer was put on the right edge for the first picture, so it is cleared here to
        // draw the reader as it looks untouched.
        reader.view->interaction()->clearPointer();
        reader.playback.nudge(150, reader.view->maxOffset());
        QVERIFY(render(*reader.view).save(test::screenshotPath("reader-playing" + suffix)));

        reader.library.setSelectedID(std::nullopt);
        QVERIFY(render(*reader.view).save(test::screenshotPath("reader-empty" + suffix)));
    }
}

QTEST_MAIN(TestReaderRendering)
#include "tst_readerrendering.moc"
