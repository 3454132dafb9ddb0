/*
 * Pins the brand colours to their exact dark and light values and checks the ways a colour learns
 * which of the two to use. A BrandColor holds both values and resolves against an explicit
 * BrandAppearance or against a widget, whose palette decides. Palettes from brandPalette()
 * therefore serve twice here: they carry ink and paper to the widgets, and brandAppearance() reads
 * dark or light back from them.
 */
#include "theme/AppearancePreference.h"
#include "theme/BrandColor.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

using quillora::BrandAppearance;
using quillora::BrandColor;

class TestBrandColor : public QObject {
    Q_OBJECT
private slots:
    void adaptiveValues_data();
    void adaptiveValues();
    void derivedColoursArePaperAtOpacity();
    void widgetResolvesByItsPalette();
    void paletteUsesBrandGroundAndText();
};

void TestBrandColor::adaptiveValues_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("light");
    // The name is both the row's tag in the test output and the key that adaptiveValues() looks
    // up.
    const auto row = [](const char* name, const char* dark, const char* light) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(dark) << QString::fromLatin1(light);
    };
    row("ink", "#121214", "#fafafc");
    row("inkRaised", "#1c1c1f", "#ffffff");
    // Paper matters beyond this row: the derived colours below are expected to have these same
    // values with a lower alpha.
    row("paper", "#f5f5f7", "#202534");
    row("periwinkle", "#889cf5", "#5264b6");
    row("blue", "#5e95eb", "#386abe");
    row("coral", "#f7655e", "#c3443d");
    row("gold", "#ffc64a", "#916500");
    row("primaryButton", "#9d7bf6", "#6542bd");
    // The pressed state differs from primaryButton in the light appearance alone; in the dark one
    // both are #9d7bf6.
    row("primaryButtonPressed", "#9d7bf6", "#5735a9");
    row("onAccent", "#121214", "#ffffff");
    // Violet does not adapt: both appearances give the same value.
    row("violet", "#9d7bf6", "#9d7bf6");
}

void TestBrandColor::adaptiveValues() {
    QFETCH(QString, name);
    QFETCH(QString, dark);
    QFETCH(QString, light);
    // The table keeps the addresses of what the accessors return, so those must be references to
    // objects that outlive this statement. A name missing here yields a null pointer, which is
    // dereferenced below, so a new data row needs an entry here as well.
    const QHash<QString, const BrandColor*> colours{
        {"ink", &BrandColor::ink()},
        {"inkRaised", &BrandColor::inkRaised()},
        {"paper", &BrandColor::paper()},
        {"periwinkle", &BrandColor::periwinkle()},
        {"blue", &BrandColor::blue()},
        {"coral", &BrandColor::coral()},
        {"gold", &BrandColor::gold()},
        {"primaryButton", &BrandColor::primaryButton()},
        {"primaryButtonPressed", &BrandColor::primaryButtonPressed()},
        {"onAccent", &BrandColor::onAccent()},
        {"violet", &BrandColor::violet()},
    };
    const BrandColor& colour = *colours.value(name);
    QCOMPARE(colour.resolve(BrandAppearance::dark).name(), dark);
    QCOMPARE(colour.resolve(BrandAppearance::light).name(), light);
    // QColor::name() leaves the alpha out, so full opacity needs a check of its own.
    QCOMPARE(colour.resolve(BrandAppearance::dark).alpha(), 255);
    QCOMPARE(colour.resolve(BrandAppearance::light).alpha(), 255);
}

void TestBrandColor::derivedColoursArePaperAtOpacity() {
    const QColor muted = BrandColor::muted().resolve(BrandAppearance::dark);
    // The dark value of paper: muted changes the alpha and leaves the colour itself alone.
    QCOMPARE(muted.name(), QStringLiteral("#f5f5f7"));
    // Compared in whole percent, because QColor stores alpha as an integer and 0.62 need not come
    // back exactly.
    QCOMPARE(qRound(muted.alphaF() * 100), 62);
    QCOMPARE(qRound(BrandColor::faint().resolve(BrandAppearance::light).alphaF() * 100), 40);
    QCOMPARE(BrandColor::faint().resolve(BrandAppearance::light).name(), QStringLiteral("#202534"));
    QCOMPARE(qRound(BrandColor::border().resolve(BrandAppearance::dark).alphaF() * 100), 8);
    QCOMPARE(qRound(BrandColor::softBorder().resolve(BrandAppearance::dark).alphaF() * 100), 13);
    // Opacity multiplies: muted at half opacity is paper at 31 %.
    QCOMPARE(qRound(BrandColor::muted().opacity(0.5).resolve(BrandAppearance::light).alphaF() * 100), 31);
}

void TestBrandColor::widgetResolvesByItsPalette() {
    QWidget parent;
    // The child never gets a palette of its own, so whatever it resolves has come down from the
    // parent.
    QWidget child(&parent);
    parent.setPalette(quillora::appearance::brandPalette(BrandAppearance::dark));
    QCOMPARE(quillora::brandAppearance(&child), BrandAppearance::dark);
    QCOMPARE(BrandColor::ink().resolve(&child).name(), QStringLiteral("#121214"));
    // The same colour object draws the other value once the palette changes: nothing is rebuilt.
    parent.setPalette(quillora::appearance::brandPalette(BrandAppearance::light));
    QCOMPARE(BrandColor::ink().resolve(&child).name(), QStringLiteral("#fafafc"));
    QCOMPARE(BrandColor::paper().resolve(&child).name(), QStringLiteral("#202534"));
    // Without a widget the answer is light. The cast gives the null pointer the widget type, as
    // there is also an overload taking a palette.
    QCOMPARE(quillora::brandAppearance(static_cast<const QWidget*>(nullptr)), BrandAppearance::light);
}

void TestBrandColor::paletteUsesBrandGroundAndText() {
    const QPalette dark = quillora::appearance::brandPalette(BrandAppearance::dark);
    QCOMPARE(dark.color(QPalette::Window).name(), QStringLiteral("#121214"));
    QCOMPARE(dark.color(QPalette::WindowText).name(), QStringLiteral("#f5f5f7"));
    const QPalette light = quillora::appearance::brandPalette(BrandAppearance::light);
    QCOMPARE(light.color(QPalette::Window).name(), QStringLiteral("#fafafc"));
    // Text is checked here and WindowText in the dark palette above; both roles are expected to be
    // paper.
    QCOMPARE(light.color(QPalette::Text).name(), QStringLiteral("#202534"));
    // A palette is enough to tell the appearance, with no widget involved.
    QCOMPARE(quillora::brandAppearance(dark), BrandAppearance::dark);
    QCOMPARE(quillora::brandAppearance(light), BrandAppearance::light);
}

QTEST_MAIN(TestBrandColor)
#include "tst_brandcolor.moc"
