/*
 * Checks that the shipped fonts are registered and that each request for a body, display or
 * monospaced font resolves to the intended face. The font database is shared by the whole process,
 * so order matters: Qt Test runs initTestCase() first, which tests the fallback while the fonts
 * are absent and then registers them for all the later tests. Most checks go through QFontInfo,
 * which reports the font actually matched, whereas QFont only repeats the request.
 */
#include "theme/BrandResources.h"
#include "theme/QuilloraTypography.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

using quillora::BrandResources;
using quillora::QuilloraTypography;

class TestQuilloraTypography : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void weightPicksTheFace_data();
    void weightPicksTheFace();
    void bodyUsesTheRegisteredFace_data();
    void bodyUsesTheRegisteredFace();
    void displayFace();
    void registeringTwiceAddsNothing();
    void sizeIsInLogicalPixels();
    void monospacedCaptions_data();
    void monospacedCaptions();
};

void TestQuilloraTypography::initTestCase() {
    // A precondition on the machine: if Geist were installed system-wide, the later checks could
    // pass without the shipped files, so the run stops here.
    QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Geist")));
    // Without the shipped face, captions take the system's fixed font.
    QVERIFY(!BrandResources::monospacedRegistered());
    QCOMPARE(QFontInfo(QuilloraTypography::monospaced(9)).family(),
             QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
    // Has to come after the fallback check above, since from here on monospaced() is expected to
    // find the shipped face.
    BrandResources::registerFonts();
    QVERIFY(BrandResources::monospacedRegistered());
    const QStringList families = QFontDatabase::families();
    QVERIFY2(families.contains(QStringLiteral("Geist")), qPrintable(families.join(", ")));
    QVERIFY(families.contains(QString::fromLatin1(QuilloraTypography::kDisplayFamily)));
}

void TestQuilloraTypography::weightPicksTheFace_data() {
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("face");
    // Everything lighter than Medium falls back to Regular, so Thin, ExtraLight and Light share a
    // face with Normal.
    QTest::newRow("thin") << int(QFont::Thin) << "Geist-Regular";
    QTest::newRow("ultra light") << int(QFont::ExtraLight) << "Geist-Regular";
    QTest::newRow("light") << int(QFont::Light) << "Geist-Regular";
    QTest::newRow("regular") << int(QFont::Normal) << "Geist-Regular";
    QTest::newRow("medium") << int(QFont::Medium) << "Geist-Medium";
    // From DemiBold upwards the face stays SemiBold, even for Black.
    QTest::newRow("semibold") << int(QFont::DemiBold) << "Geist-SemiBold";
    QTest::newRow("bold") << int(QFont::Bold) << "Geist-SemiBold";
    QTest::newRow("heavy") << int(QFont::ExtraBold) << "Geist-SemiBold";
    QTest::newRow("black") << int(QFont::Black) << "Geist-SemiBold";
}

void TestQuilloraTypography::weightPicksTheFace() {
    QFETCH(int, weight);
    QFETCH(QString, face);
    QCOMPARE(QuilloraTypography::faceName(QFont::Weight(weight)), face);
}

void TestQuilloraTypography::bodyUsesTheRegisteredFace_data() {
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("style");
    // Deliberately asks for Light: the style that comes back must be the one chosen by faceName(),
    // not the weight requested.
    QTest::newRow("regular") << int(QFont::Light) << "Regular";
    QTest::newRow("medium") << int(QFont::Medium) << "Medium";
    QTest::newRow("bold") << int(QFont::Bold) << "SemiBold";
}

void TestQuilloraTypography::bodyUsesTheRegisteredFace() {
    QFETCH(int, weight);
    QFETCH(QString, style);
    const QFontInfo info(QuilloraTypography::body(13, QFont::Weight(weight)));
    QCOMPARE(info.family(), QStringLiteral("Geist"));
    QCOMPARE(info.styleName(), style);
}

void TestQuilloraTypography::displayFace() {
    QCOMPARE(QString::fromLatin1(QuilloraTypography::kDisplayFaceName),
             QStringLiteral("BricolageGrotesque-96ptExtraBold"));
    const QFontInfo info(QuilloraTypography::display(28));
    // The match is compared by family name; the face name checked above is a separate constant.
    QCOMPARE(info.family(), QString::fromLatin1(QuilloraTypography::kDisplayFamily));
    QCOMPARE(info.pixelSize(), 28);
}

void TestQuilloraTypography::registeringTwiceAddsNothing() {
    // The fonts are already registered by initTestCase(), so the call below is the second one and
    // the count must not move.
    const int before = QFontDatabase::families().size();
    BrandResources::registerFonts();
    QCOMPARE(QFontDatabase::families().size(), before);
    // The list is compared in order, so rearranging the names fails as well as adding or dropping
    // one.
    QCOMPARE(BrandResources::fontNames(),
             QStringList({"Geist-Regular", "Geist-Medium", "Geist-SemiBold", "BricolageGrotesque", "GeistMono-Medium"}));
    // Every listed name must lead to an existing file; on failure the message gives the name that
    // has none.
    for (const QString& name : BrandResources::fontNames()) {
        QVERIFY2(QFile::exists(BrandResources::fontPath(name)), qPrintable(name));
    }
}

void TestQuilloraTypography::sizeIsInLogicalPixels() {
    QCOMPARE(QuilloraTypography::body(32).pixelSize(), 32);
    // Halves round up: 10.5 becomes 11.
    QCOMPARE(QuilloraTypography::body(10.5, QFont::Medium).pixelSize(), 11);
    // 0.2 would round to 0, which QFont does not accept as a pixel size, so the result is held at
    // 1 or more.
    QCOMPARE(QuilloraTypography::body(0.2).pixelSize(), 1);
}

void TestQuilloraTypography::monospacedCaptions_data() {
    QTest::addColumn<qreal>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<qreal>("tracking");
    QTest::addColumn<int>("pixelSize");
    // A spacing of 1.8 is 115.2 sixty-fourths of a pixel; kept as 115 it reads back as 1.796875,
    // which is why the test allows a difference below 1/64.
    QTest::newRow("caption") << 9.0 << int(QFont::Medium) << 1.8 << 9;
    QTest::newRow("badge") << 8.5 << int(QFont::Medium) << 1.0 << 9;
    // Asks for Normal although the shipped monospaced face is Medium, so the requested weight and
    // the matched style differ in this row.
    QTest::newRow("value, no tracking") << 10.0 << int(QFont::Normal) << 0.0 << 10;
}

void TestQuilloraTypography::monospacedCaptions() {
    QFETCH(qreal, size);
    QFETCH(int, weight);
    QFETCH(qreal, tracking);
    QFETCH(int, pixelSize);
    const QFont font = QuilloraTypography::monospaced(size, QFont::Weight(weight), tracking);
    QCOMPARE(font.pixelSize(), pixelSize);
    // The QFont keeps the weight that was asked for, even where the match below reports Medium.
    QCOMPARE(font.weight(), QFont::Weight(weight));
    // The shipped face, whatever fonts the machine has.
    const QFontInfo info(font);
    QCOMPARE(info.family(), QStringLiteral("Geist Mono"));
    QCOMPARE(info.styleName(), QStringLiteral("Medium"));
    QVERIFY(info.fixedPitch());
    // Qt keeps the spacing in 1/64 pixel.
    QVERIFY(qAbs(font.letterSpacing() - tracking) < 1.0 / 64);
    // With no tracking the spacing type makes no difference, so it is left unchecked; otherwise it
    // must be absolute, as a percentage would read the same number quite differently.
    if (tracking != 0) {
        QCOMPARE(font.letterSpacingType(), QFont::AbsoluteSpacing);
    }
    // Narrow and wide letters take the same advance.
    const QFontMetricsF metrics(font);
    // The letter spacing is part of both advances, so the comparison holds for the tracked rows
    // too.
    QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('M')));
}

// Provides the application object that the font database needs before any test runs.
QTEST_MAIN(TestQuilloraTypography)
#include "tst_quilloratypography.moc"
