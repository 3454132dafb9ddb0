/*
 * Checks the controls drawn over the reader text, along with the resize grips and reading markers,
 * which are tested without the chrome. The chrome takes a pointer to a playback controller and
 * works both ways: changes to the controller show up in the button, speed label, voice dot and
 * notice, and dragging the slider writes the speed back. Clicks and keys for closing or toggling
 * come out as signals, which spies count. State is mostly compared straight after a setter, so the
 * chrome has to update before the setter returns. Geometry checks use a 600 by 400 size.
 */
#include "playback/PlaybackController.h"
#include "reader/ReaderChromeParts.h"
#include "reader/ReaderChromeView.h"
#include "reader/ReaderResizeGrips.h"
#include "reader/ReadingMarkers.h"
#include "theme/AppearancePreference.h"
#include "theme/BrandResources.h"

#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using namespace quillora;
using VoiceMode = PlaybackController::VoiceMode;
using Edge = std::optional<ReaderResizeEdge>;
// Qt Test stores column values in QVariant, so the optional edge needs a metatype before addColumn
// and QFETCH can use it.
Q_DECLARE_METATYPE(Edge)

class TestReaderChromeView : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so text widths and line counts are measured with the
    // registered fonts.
    void initTestCase() { BrandResources::registerFonts(); }
    void cornerButtons();
    void playButtonFollowsPlayback();
    void playButtonIsInertWithoutText();
    void speedValue_data();
    void speedValue();
    void sliderWritesTheSpeed();
    void voiceDot_data();
    void voiceDot();
    void microphoneNoticeKeepsThreeLines();
    void grips_data();
    void grips();
    void markerGeometry();
};

void TestReaderChromeView::cornerButtons() {
    // Declared before the chrome so that it is destroyed after it; the chrome is given a pointer
    // to it.
    PlaybackController playback;
    ReaderChromeView chrome(&playback);
    chrome.resize(600, 400);
    chrome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chrome));
    QCOMPARE(chrome.collapseButton()->toolTip(), QStringLiteral("Collapse to a dot"));
    QCOMPARE(chrome.collapseButton()->accessibleName(), QStringLiteral("Collapse floating reader"));
    QCOMPARE(chrome.collapseButton()->symbol(), QStringLiteral("arrow.down.right.and.arrow.up.left"));
    QCOMPARE(chrome.closeButton()->toolTip(), QStringLiteral("Close floating reader"));
    QCOMPARE(chrome.closeButton()->accessibleName(), QStringLiteral("Close floating reader"));
    QCOMPARE(chrome.closeButton()->symbol(), QStringLiteral("xmark"));
    // Both sit in the top-right corner inside the 10-point padding, 6 apart.
    QCOMPARE(chrome.closeButton()->geometry(), QRect(600 - 10 - 26, 10, 26, 26));
    // Counting in from the right edge, the close button starts at 564 and this one at 532, ending
    // 6 short of it.
    QCOMPARE(chrome.collapseButton()->geometry(), QRect(600 - 10 - 26 - 6 - 26, 10, 26, 26));

    QSignalSpy closing(&chrome, &ReaderChromeView::closeRequested);
    QSignalSpy collapsing(&chrome, &ReaderChromeView::collapseRequested);
    // The centre of the 26-point button. The corner point used next is about 17 from that centre,
    // beyond the radius of 13, so it lies in the widget's rectangle but must not count as a click.
    QTest::mouseClick(chrome.closeButton(), Qt::LeftButton, {}, QPoint(13, 13));
    QTest::mouseClick(chrome.collapseButton(), Qt::LeftButton, {}, QPoint(1, 1)); // outside the circle
    QCOMPARE(closing.size(), 1);
    QCOMPARE(collapsing.size(), 0);
    // Escape sent to the chrome itself shares the close button's signal, which brings the count to
    // 2.
    QTest::keyClick(&chrome, Qt::Key_Escape);
    QCOMPARE(closing.size(), 2);
}

void TestReaderChromeView::playButtonFollowsPlayback() {
    PlaybackController playback;
    ReaderChromeView chrome(&playback);
    // Without this the button stays disabled and is drawn at 0.45, and the opacity check at the
    // end would fail.
    chrome.setCanPlay(true);
    ReaderCircleButton& play = *chrome.playButton();
    QCOMPARE(play.symbol(), QStringLiteral("play.fill"));
    QCOMPARE(play.toolTip(), QStringLiteral("Play"));
    QCOMPARE(play.accessibleName(), QStringLiteral("Play reader"));
    playback.toggle();
    QCOMPARE(play.symbol(), QStringLiteral("pause.fill"));
    QCOMPARE(play.toolTip(), QStringLiteral("Pause"));
    QCOMPARE(play.accessibleName(), QStringLiteral("Pause reader"));
    playback.advance(0.2, 5); // reaches the end
    QVERIFY(playback.isFinished());
    // At the end only the symbol tells a restart from a first start; the tooltip goes back to
    // "Play".
    QCOMPARE(play.symbol(), QStringLiteral("arrow.counterclockwise"));
    QCOMPARE(play.toolTip(), QStringLiteral("Play"));
    QCOMPARE(play.drawnOpacity(), 1.0);
    // The status text reaches screen readers as the button's description, apart from its name.
    chrome.setStatus(QStringLiteral("Finished"));
    QCOMPARE(play.accessibleDescription(), QStringLiteral("Finished"));
}

void TestReaderChromeView::playButtonIsInertWithoutText() {
    PlaybackController playback;
    ReaderChromeView chrome(&playback);
    chrome.resize(600, 400);
    chrome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chrome));
    QSignalSpy toggles(&chrome, &ReaderChromeView::togglePlaybackRequested);
    QVERIFY(!chrome.playButton()->isEnabled());
    QCOMPARE(chrome.playButton()->drawnOpacity(), 0.45);
    QTest::mouseClick(chrome.playButton(), Qt::LeftButton);
    // The key goes to the chrome, not to the disabled button, so the chrome has to hold back Space
    // by itself when there is nothing to play.
    QTest::keyClick(&chrome, Qt::Key_Space);
    QCOMPARE(toggles.size(), 0);
    chrome.setCanPlay(true);
    QTest::mouseClick(chrome.playButton(), Qt::LeftButton);
    QTest::keyClick(&chrome, Qt::Key_Space);
    // One signal from the click and one from Space; the two attempts made before text was
    // available add nothing.
    QCOMPARE(toggles.size(), 2);
}

void TestReaderChromeView::speedValue_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    // The label shows whole numbers while the slider position is rounded only after scaling, so
    // 52.6 reads "53" without the label deciding where the handle goes.
    QTest::newRow("rounds up") << 52.6 << "53";
    QTest::newRow("lowest") << 10.0 << "10";
    QTest::newRow("highest") << 180.0 << "180";
}

void TestReaderChromeView::speedValue() {
    QFETCH(double, speed);
    QFETCH(QString, text);
    PlaybackController playback;
    ReaderChromeView chrome(&playback);
    playback.setSpeed(speed);
    QCOMPARE(chrome.speedValue()->text(), text);
    QCOMPARE(chrome.speedValue()->toolTip(), QStringLiteral("Reading speed"));
    // A minimum width leaves room for the digits, even for a short value such as "10".
    QVERIFY(chrome.speedValue()->sizeHint().width() >= 20);
    // QSlider holds integers, so the speed is multiplied by the scale before it is rounded.
    QCOMPARE(chrome.speedSlider()->value(), qRound(speed * ReaderChromeView::kSliderScale));
}

void TestReaderChromeView::sliderWritesTheSpeed() {
    PlaybackController playback;
    ReaderChromeView chrome(&playback);
    chrome.resize(600, 400);
    chrome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chrome));
    QSlider& slider = *chrome.speedSlider();
    QCOMPARE(slider.accessibleName(), QStringLiteral("Reading speed"));
    // Centred along the bottom edge: x is 130 and y is 350, leaving the 10-point padding below.
    QCOMPARE(chrome.transportBar()->geometry(), QRect((600 - 340) / 2, 400 - 10 - 40, 340, 40));
    // 95 is halfway between the limits 10 and 180, so the press at the slider's centre lands on
    // the handle and starts a drag.
    playback.setSpeed(95); // the handle in the middle
    QSignalSpy adjusting(&chrome, &ReaderChromeView::adjustingSpeedChanged);
    QTest::mousePress(&slider, Qt::LeftButton, {}, slider.rect().center());
    QVERIFY(chrome.isAdjustingSpeed());
    QTest::mouseMove(&slider, slider.rect().center() + QPoint(40, 0));
    QVERIFY(playback.speed() > 95);
    QCOMPARE(chrome.speedValue()->text(), QString::asprintf("%.0f", playback.speed()));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, slider.rect().center() + QPoint(40, 0));
    QVERIFY(!chrome.isAdjustingSpeed());
    // One change at the press and one at the release; moving in between must not emit another.
    QCOMPARE(adjusting.size(), 2);
}

// The rows fix the order in which conditions win. Not playing gives muted even with sound and a
// ready microphone, and a microphone that is not ready gives coral even when speech is flagged.
// Only after those does silence or the voice mode decide.
void TestReaderChromeView::voiceDot_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("speaking");
    QTest::addColumn<QString>("colour"); // dark appearance
    QTest::newRow("not playing") << int(VoiceMode::followSpeech) << false << true << true << "muted";
    QTest::newRow("no microphone") << int(VoiceMode::followSpeech) << true << false << true << "coral";
    QTest::newRow("silent") << int(VoiceMode::followSpeech) << true << true << false << "muted";
    QTest::newRow("sound, pausing mode") << int(VoiceMode::pauseWhileSpeaking) << true << true << true << "gold";
    QTest::newRow("sound, following") << int(VoiceMode::followSpeech) << true << true << true << "periwinkle";
}

void TestReaderChromeView::voiceDot() {
    QFETCH(int, mode);
    QFETCH(bool, playing);
    QFETCH(bool, ready);
    QFETCH(bool, speaking);
    QFETCH(QString, colour);
    PlaybackController playback;
    ReaderChromeView chrome(&playback);
    chrome.resize(600, 400);
    chrome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chrome));
    QVERIFY(!chrome.voiceDot()->isVisible()); // mode off
    // The chrome is already on screen, so the dot has to follow each of these changes rather than
    // read them at construction.
    playback.setVoiceMode(VoiceMode(mode));
    playback.setMicrophoneStatus(QStringLiteral("Microphone ready"));
    playback.setVoiceReady(ready);
    playback.setIsSpeaking(speaking);
    playback.setIsPlaying(playing);
    QVERIFY(chrome.voiceDot()->isVisible());
    QCOMPARE(chrome.voiceDot()->toolTip(), QStringLiteral("Microphone ready"));
    // Maps the words in the data rows to colours. A word with no entry would yield a null pointer
    // that is dereferenced below, so a new colour in the rows needs an entry here too.
    const QHash<QString, const BrandColor*> colours{{"muted", &BrandColor::muted()},
                                                    {"coral", &BrandColor::coral()},
                                                    {"gold", &BrandColor::gold()},
                                                    {"periwinkle", &BrandColor::periwinkle()}};
    QVERIFY(chrome.voiceDot()->color() == *colours.value(colour));
    // The static function must agree with the dot, so that the colour can be had from the playback
    // state alone.
    QVERIFY(ReaderChromeView::voiceColor(playback) == *colours.value(colour));
}

void TestReaderChromeView::microphoneNoticeKeepsThreeLines() {
    PlaybackController playback;
    ReaderChromeView chrome(&playback);
    chrome.resize(600, 400);
    chrome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chrome));
    playback.setVoiceMode(VoiceMode::pauseWhileSpeaking);
    QVERIFY(!chrome.microphoneNotice()->isVisible()); // not playing
    QString status;
    // Forty copies of a 50-character sentence make 2000 characters, far more than three lines of
    // at most 380 points can hold.
    for (int i = 0; i < 40; ++i) {
        status += QStringLiteral("Microphone access is needed to follow your voice. ");
    }
    playback.setMicrophoneStatus(status);
    // The notice needs all three conditions: a voice mode that is on, playback running, and a
    // microphone that is not ready.
    playback.toggle();
    QVERIFY(chrome.microphoneNotice()->isVisible());
    // The full status stays available as text; the limit applies to the laid-out lines only.
    QCOMPARE(chrome.microphoneNotice()->text(), status);
    QCOMPARE(chrome.microphoneNotice()->lineCount(), 3);
    QVERIFY(chrome.microphoneNotice()->width() <= 380);
    // The notice sits right above the transport bar.
    QCOMPARE(chrome.microphoneNotice()->geometry().bottom() + 1 + 6, chrome.transportBar()->geometry().top());
    // Becoming ready hides the notice although playback goes on and the status text is unchanged.
    playback.setVoiceReady(true);
    QVERIFY(!chrome.microphoneNotice()->isVisible());
}

void TestReaderChromeView::grips_data() {
    QTest::addColumn<Edge>("edge");
    QTest::addColumn<QList<bool>>("lit"); // left, right, top, bottom
    QTest::newRow("none") << Edge() << QList<bool>{false, false, false, false};
    // A corner lights the two bars that meet there, while a side lights its own bar alone.
    QTest::newRow("top right") << Edge(ReaderResizeEdge::topRight) << QList<bool>{false, true, true, false};
    QTest::newRow("left") << Edge(ReaderResizeEdge::left) << QList<bool>{true, false, false, false};
    QTest::newRow("bottom left") << Edge(ReaderResizeEdge::bottomLeft) << QList<bool>{true, false, false, true};
}

void TestReaderChromeView::grips() {
    QFETCH(Edge, edge);
    QFETCH(QList<bool>, lit);
    using Bar = ReaderResizeGrips::Bar;
    // Must keep the order of the lit column, since both lists are read with the same index.
    const QList<Bar> bars{Bar::left, Bar::right, Bar::top, Bar::bottom};
    ReaderResizeGrips grips;
    grips.setPalette(appearance::brandPalette(BrandAppearance::dark));
    grips.resize(600, 400);
    grips.setHoveredEdge(edge);
    // Side bars are 34 long and centred: (400 - 34) / 2 gives 183, and for the top bar (600 - 34)
    // / 2 gives 283. Each is 3 thick and set in by 2.
    QCOMPARE(ReaderResizeGrips::barRect(Bar::left, QSizeF(600, 400)), QRectF(2, 183, 3, 34));
    QCOMPARE(ReaderResizeGrips::barRect(Bar::top, QSizeF(600, 400)), QRectF(283, 2, 34, 3));
    QImage drawn(600, 400, QImage::Format_ARGB32_Premultiplied);
    // Starting from transparent means a sampled pixel holds only what the grips painted, including
    // their alpha.
    drawn.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the palette's background from being painted under the
    // bars. Rendering works although the widget is never shown.
    grips.render(&drawn, {}, {}, QWidget::DrawChildren);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(ReaderResizeGrips::isLit(bars[i], edge), lit[i]);
        const QPointF centre = ReaderResizeGrips::barRect(bars[i], QSizeF(600, 400)).center();
        // The left bar's centre, 3.5 and 200, rounds to pixel 4, which still lies within the bar's
        // span from 2 to 5.
        const QColor seen = drawn.pixelColor(centre.toPoint());
        // An unlit bar is still drawn, in the muted colour at 0.55, so the check covers both
        // states and not just the highlight.
        const QColor expected =
            (lit[i] ? BrandColor::periwinkle() : BrandColor::muted().opacity(0.55)).resolve(BrandAppearance::dark);
        // Unpremultiplying a faint pixel is off by a step or two per channel.
        const bool close = qAbs(seen.alpha() - expected.alpha()) <= 3 && qAbs(seen.red() - expected.red()) <= 3 &&
                           qAbs(seen.green() - expected.green()) <= 3 && qAbs(seen.blue() - expected.blue()) <= 3;
        QVERIFY2(close, qPrintable(seen.name(QColor::HexArgb) + " vs " + expected.name(QColor::HexArgb)));
    }
}

void TestReaderChromeView::markerGeometry() {
    // Font size 32 in a 600-point-wide reader: s = 10.24.
    const QPainterPath path = ReadingMarkers::markerPath(600, 99.2, 10.24);
    const QRectF bounds = path.boundingRect();
    QVERIFY(qFuzzyCompare(bounds.left(), 6.144));
    QVERIFY(qFuzzyCompare(bounds.right(), 593.856));
    QVERIFY(qFuzzyCompare(bounds.top(), 99.2 - 10.24));
    QVERIFY(qFuzzyCompare(bounds.bottom(), 99.2 + 10.24));
    // At the line's height the left marker spans 6.144 to 18.432, so 10 is inside and 20 is past
    // its tip. The right marker mirrors this, with 590 inside and 580 outside.
    QVERIFY(path.contains(QPointF(10, 99.2)));
    QVERIFY(!path.contains(QPointF(20, 99.2))); // beyond the left tip at 18.432
    QVERIFY(path.contains(QPointF(590, 99.2)));
    QVERIFY(!path.contains(QPointF(580, 99.2))); // beyond the right tip at 581.568
    // One path holds both markers, and this makes sure that nothing joins them across the text.
    QVERIFY(!path.contains(QPointF(300, 99.2)));
}

QTEST_MAIN(TestReaderChromeView)
#include "tst_readerchromeview.moc"
