/*
 * Checks how the brand buttons, the brand mark and the backdrop measure, react and paint, mostly
 * by rendering widgets into images and comparing pixels. The look structs carry one set of inputs
 * each from the data tables to the code that sets up a widget and draws it. The tests named after
 * kept images draw one state first, then another, and require the second image to equal one made
 * without that earlier drawing. Text is measured and drawn with the fonts registered in
 * initTestCase, so the test that removes them has to put them back.
 */
#include "theme/AppearancePreference.h"
#include "theme/BrandBackdrop.h"
#include "theme/BrandMark.h"
#include "theme/BrandResources.h"
#include "widgets/BrandButton.h"

#include "TestSupport.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace quillora;

namespace {

// The style comes back as a temporary, so it can be handed straight to the BrandButton
// constructor.
std::unique_ptr<BrandButtonStyle> makeStyle(bool primary, bool compact) {
    if (primary) {
        return std::make_unique<BrandPrimaryButtonStyle>(compact);
    }
    return std::make_unique<BrandOutlineButtonStyle>(compact);
}

// Composes a colour over an opaque ground, as the screen shows it.
QColor over(const QColor& top, const QColor& ground) {
    // The top colour counts with its alpha and the ground with the rest. At an alpha of 0.702,
    // each channel is 70.2% top and 29.8% ground. The result is opaque, so it can be compared with
    // a pixel of a grabbed widget.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)),
                            float(top.greenF() * a + ground.greenF() * (1 - a)),
                            float(top.blueF() * a + ground.blueF() * (1 - a)));
}

// Each channel may be off by the tolerance itself, which leaves room for rounding while blending.
// Alpha is not compared, so both colours should be opaque.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The inputs of one button rendering. The defaults are the starting look of the background test,
// whose rows change one field each.
struct ButtonLook {
    bool primary = true;
    QSize size{120, 32};
    bool pressed = false;
    bool dark = true;
    qreal ratio = 1;
};

// The inputs of one backdrop rendering. The defaults are also what the reused backdrop draws
// first, before a row's look is applied to it.
struct BackdropLook {
    QSize size{800, 700};
    bool dark = true;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qreal ratio = 1;
};

// A widget, or a part of it, rendered into a clear image of a density.
QImage drawn(QWidget& widget, qreal ratio = 1, QRect part = {}) {
    // A default QRect is null and stands for the whole widget.
    if (part.isNull()) {
        part = widget.rect();
    }
    // The image is sized in device pixels while the part is in widget coordinates: 120 by 32 at a
    // ratio of 2 gives 240 by 64. The ratio must be set before rendering, so that the painter
    // scales the widget up to fill the image.
    QImage image(part.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // The part's top left corner lands at the image's origin, wherever the part lies in the
    // widget. The backdrop test relies on this when it compares a part with a cut from the whole
    // image.
    widget.render(&image, QPoint(), QRegion(part));
    return image;
}

// Builds a new button on each call, so whatever one call leaves for the next is held outside the
// button. The style is the compact one even when the look asks for a height of 38.
QImage rendered(const ButtonLook& look) {
    const auto appearance = look.dark ? BrandAppearance::dark : BrandAppearance::light;
    BrandButton button(makeStyle(look.primary, true), QStringLiteral("Save"));
    button.setPalette(appearance::brandPalette(appearance));
    button.resize(look.size);
    button.setDown(look.pressed);
    return drawn(button, look.ratio);
}

} // namespace

// Makes the structs known to Qt's meta-type system for use as test table columns. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(ButtonLook)
Q_DECLARE_METATYPE(BackdropLook)

class TestBrandButton : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the fonts are there for every size that is
    // measured.
    void initTestCase() { BrandResources::registerFonts(); }
    void sizes_data();
    void sizes();
    void fillsByStateAndAppearance_data();
    void fillsByStateAndAppearance();
    void capsuleIsTheHitArea();
    void outlineBorderIsDrawnInside();
    void keptBackgroundsFollowStyleSizeStateAndDensity_data();
    void keptBackgroundsFollowStyleSizeStateAndDensity();
    void keptLabelsFollowTextFontWidthAndInstalledFonts_data();
    void keptLabelsFollowTextFontWidthAndInstalledFonts();
    void markAndBackdrop();
    void keptGlowFollowsSizeAppearanceDirectionAndDensity_data();
    void keptGlowFollowsSizeAppearanceDirectionAndDensity();
    void screenshots();
};

// The padding is that of one side; the test counts it twice.
void TestBrandButton::sizes_data() {
    QTest::addColumn<bool>("primary");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<int>("weight");
    QTest::newRow("primary regular") << true << false << 38 << 17 << 13 << int(QFont::DemiBold);
    QTest::newRow("primary compact") << true << true << 32 << 13 << 12 << int(QFont::DemiBold);
    QTest::newRow("outline regular") << false << false << 38 << 15 << 13 << int(QFont::Medium);
    QTest::newRow("outline compact") << false << true << 32 << 11 << 12 << int(QFont::Medium);
}

void TestBrandButton::sizes() {
    QFETCH(bool, primary);
    QFETCH(bool, compact);
    QFETCH(int, height);
    QFETCH(int, padding);
    QFETCH(int, fontSize);
    QFETCH(int, weight);
    BrandButton plain(makeStyle(primary, compact), QStringLiteral("Import"));
    BrandButton withIcon(makeStyle(primary, compact), QStringLiteral("Import"), QStringLiteral("play.fill"));
    QCOMPARE(plain.sizeHint().height(), height);
    QCOMPARE(plain.buttonStyle().horizontalPadding(), padding);
    QCOMPARE(plain.font().pixelSize(), fontSize);
    QCOMPARE(plain.font().weight(), weight);
    const QFontMetricsF metrics(plain.font());
    // The hint is rounded up so that the text is not cut by a fraction. With a padding of 13 and
    // an advance of 40.3, 66.3 becomes 67.
    QCOMPARE(plain.sizeHint().width(), qCeil(2 * padding + metrics.horizontalAdvance(QStringLiteral("Import"))));
    // The icon takes 14 plus the 7 of spacing.
    QCOMPARE(withIcon.sizeHint().width() - plain.sizeHint().width(), 21);
}

// The two opacities are kept apart because the style reports them apart: one is the alpha of the
// fill, the other applies to the button as a whole. Pressing darkens the fill in the light
// appearance, but in the dark one it keeps the colour and lowers both opacities.
void TestBrandButton::fillsByStateAndAppearance_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<qreal>("fillOpacity");
    QTest::addColumn<qreal>("overall");
    QTest::newRow("light") << false << false << "#6542bd" << 1.0 << 1.0;
    QTest::newRow("light pressed") << false << true << "#5735a9" << 1.0 << 1.0;
    QTest::newRow("dark") << true << false << "#9d7bf6" << 1.0 << 1.0;
    QTest::newRow("dark pressed") << true << true << "#9d7bf6" << 0.78 << 0.9;
}

void TestBrandButton::fillsByStateAndAppearance() {
    QFETCH(bool, dark);
    QFETCH(bool, pressed);
    QFETCH(QString, fill);
    QFETCH(qreal, fillOpacity);
    QFETCH(qreal, overall);
    const auto appearance = dark ? BrandAppearance::dark : BrandAppearance::light;
    BrandButton button(makeStyle(true, false), QStringLiteral("Play"));
    button.setPalette(appearance::brandPalette(appearance));
    button.resize(button.sizeHint());
    button.setDown(pressed);

    // The cast is valid only because makeStyle was called with primary set to true above.
    const BrandPrimaryButtonStyle& style = static_cast<const BrandPrimaryButtonStyle&>(button.buttonStyle());
    // name() leaves the alpha out, which is why the next line checks it. Rounding to hundredths
    // there absorbs the limited precision in which QColor stores it.
    QCOMPARE(style.background(pressed, appearance).name(), fill);
    QCOMPARE(qRound(style.background(pressed, appearance).alphaF() * 100), qRound(fillOpacity * 100));
    QCOMPARE(style.overallOpacity(pressed, appearance), overall);

    // What is drawn: the fill at both opacities over the window ground, away from the label.
    const QImage drawn = button.grab().toImage();
    const QColor ground = BrandColor::ink().resolve(appearance);
    QColor top(fill);
    // Opacities multiply: for the pressed dark button, 0.78 times 0.9 leaves 0.702 of the fill
    // over the ground.
    top.setAlphaF(float(fillOpacity * overall));
    // At half the height the capsule reaches its full width, and 8 lies inside the padding of 17,
    // so neither the round end nor the label affects this pixel.
    const QColor seen = drawn.pixelColor(8, drawn.height() / 2);
    QVERIFY2(near(seen, over(top, ground)), qPrintable(seen.name() + " vs " + over(top, ground).name()));
}

// At 120 by 38 the round ends have a radius of 19, the left one centred at (19, 19). The point (1,
// 1) is about 25 away and misses, while (3, 19) is 16 away and hits. The spy's count adds up over
// the three clicks.
void TestBrandButton::capsuleIsTheHitArea() {
    BrandButton button(makeStyle(true, false), QStringLiteral("Open"));
    button.resize(120, 38);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // the corner outside the capsule
    QCOMPARE(clicked.size(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 19));
    QCOMPARE(clicked.size(), 1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(3, 19)); // inside the left round end
    QCOMPARE(clicked.size(), 2);
}

void TestBrandButton::outlineBorderIsDrawnInside() {
    BrandButton button(makeStyle(false, false), QStringLiteral("Cancel"));
    button.setPalette(appearance::brandPalette(BrandAppearance::dark));
    button.resize(120, 38);
    const QImage drawn = button.grab().toImage();
    const QColor ground = BrandColor::ink().resolve(BrandAppearance::dark);
    const QColor fill = over(BrandColor::paper().opacity(0.045).resolve(BrandAppearance::dark), ground);
    // The border is translucent and lies on the fill, so it is composed over the fill's result and
    // not over the bare ground.
    const QColor border = over(BrandColor::softBorder().resolve(BrandAppearance::dark), fill);
    // Top edge at the middle: the 1-point border lies on the first row inside the capsule.
    QVERIFY2(near(drawn.pixelColor(60, 0), border, 4), qPrintable(drawn.pixelColor(60, 0).name()));
    // Row 4 is past the border and still above the letters, so the fill shows alone.
    QVERIFY2(near(drawn.pixelColor(60, 4), fill), qPrintable(drawn.pixelColor(60, 4).name()));
}

// Each row differs from the base in one field. An image kept for the base and wrongly reused for
// the changed look would therefore point to the field that was overlooked.
void TestBrandButton::keptBackgroundsFollowStyleSizeStateAndDensity_data() {
    QTest::addColumn<ButtonLook>("before");
    QTest::addColumn<ButtonLook>("after");
    const ButtonLook base;
    const auto with = [&base](auto change) {
        ButtonLook look = base;
        change(look);
        return look;
    };
    QTest::newRow("style") << base << with([](ButtonLook& l) { l.primary = false; });
    QTest::newRow("width") << base << with([](ButtonLook& l) { l.size.setWidth(90); });
    QTest::newRow("height") << base << with([](ButtonLook& l) { l.size.setHeight(38); });
    QTest::newRow("pressed") << base << with([](ButtonLook& l) { l.pressed = true; });
    QTest::newRow("appearance") << base << with([](ButtonLook& l) { l.dark = false; });
    QTest::newRow("density") << base << with([](ButtonLook& l) { l.ratio = 2; });
}

// QPixmapCache is shared by the whole application, so it is cleared before the expected image is
// made and again before the run under test. That run draws the old look first, then the new one
// twice: once with only the old look drawn before it, and once after the new look has been drawn
// too.
void TestBrandButton::keptBackgroundsFollowStyleSizeStateAndDensity() {
    QFETCH(ButtonLook, before);
    QFETCH(ButtonLook, after);
    QPixmapCache::clear();
    const QImage expected = rendered(after);
    QPixmapCache::clear();
    (void)rendered(before);
    QCOMPARE(rendered(after), expected);
    // Drawn from the kept image, the button looks as drawn directly.
    QCOMPARE(rendered(after), expected);
}

void TestBrandButton::keptLabelsFollowTextFontWidthAndInstalledFonts_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("text") << QStringLiteral("text");
    QTest::newRow("font") << QStringLiteral("font");
    QTest::newRow("width") << QStringLiteral("width");
    QTest::newRow("installed fonts") << QStringLiteral("installed fonts");
}

// Draws a button, changes one thing and draws the same button again, then compares that with a new
// button that had the changed state from its first drawing.
void TestBrandButton::keptLabelsFollowTextFontWidthAndInstalledFonts() {
    QFETCH(QString, change);
    const auto make = [](const QString& title, int width) {
        auto button = std::make_unique<BrandButton>(makeStyle(true, true), title);
        button->setPalette(appearance::brandPalette(BrandAppearance::dark));
        button->resize(width, 32);
        return button;
    };
    auto button = make(QStringLiteral("Save the script"), 160);
    const QImage before = drawn(*button);
    QFont larger = button->font();
    // pixelSize() is -1 for a font sized in points, so the font is enlarged in the unit it was set
    // in. A pixel size of 12 becomes 18.
    if (larger.pixelSize() > 0) {
        larger.setPixelSize(larger.pixelSize() * 3 / 2);
    } else {
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
    }
    if (change == QStringLiteral("text")) {
        button->setText(QStringLiteral("Save it"));
    } else if (change == QStringLiteral("font")) {
        button->setFont(larger);
    } else if (change == QStringLiteral("width")) {
        button->resize(70, 32); // the title no longer fits and is cut
    } else {
        // Nothing in the button itself changes here; only the set of fonts its text can be drawn
        // with does.
        QFontDatabase::removeAllApplicationFonts();
    }
    const QImage kept = drawn(*button);
    // Takes over the text, width and font from the changed button. It is drawn before the fonts
    // are put back, so both images are made with the same fonts installed.
    auto fresh = make(button->text(), button->width());
    fresh->setFont(button->font());
    const QImage expected = drawn(*fresh);
    // The fonts return before the comparisons, because a failed check leaves the function at once
    // and later tests would run without them. addApplicationFont() gives -1 on failure.
    if (change == QStringLiteral("installed fonts")) {
        for (const QString& name : BrandResources::fontNames()) {
            QVERIFY(QFontDatabase::addApplicationFont(BrandResources::fontPath(name)) >= 0);
        }
    }
    // Shows that the change is visible at all. Without this, a stale image could equal the
    // expected one and the next check would prove nothing.
    QVERIFY(expected != before);
    QCOMPARE(kept, expected);
}

void TestBrandButton::markAndBackdrop() {
    BrandMark mark(64);
    QCOMPARE(mark.size(), QSize(64, 64));
    QImage drawn(64, 64, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&drawn);
        BrandMark::paintMark(painter, QRectF(0, 0, 64, 64));
    }
    QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0); // the rounded corner is clipped away
    QCOMPARE(qAlpha(drawn.pixel(32, 2)), 255);
    QVERIFY(!BrandMark::applicationIcon().isNull());

    for (const bool dark : {true, false}) {
        const auto appearance = dark ? BrandAppearance::dark : BrandAppearance::light;
        BrandBackdrop backdrop;
        backdrop.setPalette(appearance::brandPalette(appearance));
        backdrop.resize(800, 700);
        const QImage ground = backdrop.grab().toImage();
        // Far from the glow: plain ink. At the top-trailing corner: ink with violet at the glow's opacity.
        QCOMPARE(ground.pixelColor(0, 699).name(), BrandColor::ink().resolve(appearance).name());
        // The default direction is expected to be left to right here, so the trailing corner is
        // the right one, and (0, 699) is the corner farthest from it.
        QColor glow = BrandColor::violet().resolve(appearance);
        glow.setAlphaF(float(BrandBackdrop::glowOpacity(dark)));
        QVERIFY(near(ground.pixelColor(799, 0), over(glow, BrandColor::ink().resolve(appearance))));
    }
}

// The unchanged row covers plain reuse; the others change one property of the default look each.
void TestBrandButton::keptGlowFollowsSizeAppearanceDirectionAndDensity_data() {
    QTest::addColumn<BackdropLook>("after");
    const auto with = [](auto change) {
        BackdropLook look;
        change(look);
        return look;
    };
    QTest::newRow("unchanged") << BackdropLook();
    QTest::newRow("narrower than the glow") << with([](BackdropLook& l) { l.size.setWidth(300); });
    QTest::newRow("shorter than the glow") << with([](BackdropLook& l) { l.size.setHeight(200); });
    QTest::newRow("wider") << with([](BackdropLook& l) { l.size.setWidth(1300); });
    QTest::newRow("appearance") << with([](BackdropLook& l) { l.dark = false; });
    QTest::newRow("direction") << with([](BackdropLook& l) { l.direction = Qt::RightToLeft; });
    QTest::newRow("density") << with([](BackdropLook& l) { l.ratio = 2; });
}

// One backdrop gets the row's look before its first drawing, the other only after it has drawn the
// default look. Both must give the same image, as a whole and in parts.
void TestBrandButton::keptGlowFollowsSizeAppearanceDirectionAndDensity() {
    QFETCH(BackdropLook, after);
    const auto apply = [](BrandBackdrop& backdrop, const BackdropLook& look) {
        backdrop.setPalette(appearance::brandPalette(look.dark ? BrandAppearance::dark : BrandAppearance::light));
        backdrop.setLayoutDirection(look.direction);
        backdrop.resize(look.size);
    };
    BrandBackdrop fresh;
    apply(fresh, after);
    const QRect whole(QPoint(0, 0), after.size);
    const QImage expected = drawn(fresh, after.ratio, whole);

    BrandBackdrop kept;
    apply(kept, BackdropLook());
    (void)drawn(kept);
    apply(kept, after);
    QCOMPARE(drawn(kept, after.ratio, whole), expected);
    // Parts of it, as a repaint asks for them: in the glow's corner, across its edge, and far from it.
    const QRect corner =
        after.direction == Qt::LeftToRight ? QRect(after.size.width() - 80, 10, 55, 32) : QRect(25, 10, 55, 32);
    // At 800 by 700 this covers x from 370 and y from 590. At a height of 200 the minimum picks
    // 180, which keeps all 20 rows inside the widget.
    const QRect edge(after.size.width() / 2 - 30, std::min(590, after.size.height() - 20), 60, 20);
    const QRect far(0, after.size.height() - 40, 40, 40);
    for (const QRect& part : {corner, edge, far}) {
        // copy() counts in device pixels, so the part is scaled by the ratio: at 2, a 40 by 40
        // part at (0, 660) is cut as 80 by 80 at (0, 1320).
        QCOMPARE(drawn(kept, after.ratio, part),
                 expected.copy(QRect(part.topLeft() * after.ratio, part.size() * after.ratio)));
    }
}

// Writes one sheet per appearance for people to look at; only the saving is checked.
void TestBrandButton::screenshots() {
    for (const bool dark : {false, true}) {
        QWidget sheet;
        sheet.setPalette(appearance::brandPalette(dark ? BrandAppearance::dark : BrandAppearance::light));
        sheet.setAutoFillBackground(true);
        // The layouts hand their widgets to the sheet as children, so they are destroyed with it
        // at the end of each pass.
        auto* rows = new QVBoxLayout(&sheet);
        for (const bool compact : {false, true}) {
            auto* row = new QHBoxLayout;
            row->addWidget(new BrandMark(compact ? 32 : 38));
            row->addWidget(
                new BrandButton(makeStyle(true, compact), QStringLiteral("Start reader"), QStringLiteral("play.fill")));
            auto* pressed = new BrandButton(makeStyle(true, compact), QStringLiteral("Pressed"));
            pressed->setDown(true);
            row->addWidget(pressed);
            row->addWidget(new BrandButton(makeStyle(false, compact), QStringLiteral("Import…"),
                                           QStringLiteral("arrow.counterclockwise")));
            auto* outlinePressed = new BrandButton(makeStyle(false, compact), QStringLiteral("Pressed"));
            outlinePressed->setDown(true);
            row->addWidget(outlinePressed);
            rows->addLayout(row);
        }
        // The sheet is never shown, so it has to be given its layout's size before it is grabbed.
        sheet.adjustSize();
        const QString path = test::screenshotPath(dark ? "theme-buttons-dark.png" : "theme-buttons-light.png");
        QVERIFY(sheet.grab().save(path));
    }
}

QTEST_MAIN(TestBrandButton)
#include "tst_brandbutton.moc"
