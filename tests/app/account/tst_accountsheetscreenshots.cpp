/*
 * Drives the account sheet into seven states in both appearances, saves a PNG of each and compares
 * two of its pixels with the brand colours. sheet_data() supplies the rows and sheet() runs once
 * for each of them. It applies the appearance before the fixture is made, reaches the state
 * through the sheet's own buttons or its store, lets the sheet settle and then grabs it.
 */
#include "AccountSheetFixture.h"
#include "account/AccountCard.h"
#include "theme/AppearancePreference.h"
#include "theme/BrandColor.h"
#include "widgets/DisclosureGroup.h"

#include <QApplication>

using namespace quillora;
using namespace quillora::test;

// Renders the account sheet in each of its states, in both appearances, for a person to look at. Each
// rendering is also checked for the grounds that tell the appearance: the sheet's ink and the card's raised
// ground.
class TestAccountSheetScreenshots : public QObject {
    Q_OBJECT
private slots:
    void sheet_data();
    void sheet();
};

void TestAccountSheetScreenshots::sheet_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("state");
    for (const bool dark : {false, true}) {
        for (const char* state : {"signed-out", "waiting", "cancelled", "signed-in", "added", "busy", "links"}) {
            QTest::addRow("%s-%s", state, dark ? "dark" : "light") << dark << QString::fromLatin1(state);
        }
    }
}

void TestAccountSheetScreenshots::sheet() {
    QFETCH(bool, dark);
    QFETCH(QString, state);
    appearance::apply(dark ? AppearancePreference::dark : AppearancePreference::light);
    // The other four states need a signed-in fixture. The same flag later picks the card whose
    // ground is sampled.
    const bool signedIn = state != QLatin1String("signed-out") && state != QLatin1String("waiting") &&
                          state != QLatin1String("cancelled");
    AccountSheetFixture f(2, signedIn);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;

    if (state == QLatin1String("waiting") || state == QLatin1String("cancelled")) {
        f.click(sheet.googleButton());
        QTRY_COMPARE(f.built.size(), std::size_t(1));
        QVERIFY(sheet.busyRow()->isVisible());
        // A cancelled sign-in passes through the waiting state first, because only an open window
        // can be closed.
        if (state == QLatin1String("cancelled")) {
            f.lastSession().closeWindow();
            QTRY_VERIFY(sheet.errorLine()->isVisible());
        }
    } else if (state == QLatin1String("added")) {
        f.click(sheet.addScriptsButton());
        QTRY_VERIFY(!sheet.addingScripts());
        QTRY_VERIFY(!f.store->isBusy());
        QVERIFY(sheet.noticeLine()->isVisible());
    } else if (state == QLatin1String("busy")) {
        // Set by hand, so the state holds still for the grab and no running request has to be
        // caught midway.
        f.store->setBusy(true);
    } else if (state == QLatin1String("links")) {
        sheet.linkGroup()->setExpanded(true);
    }
    AccountSheetFixture::settle();

    const QImage image = sheet.grab().toImage();
    QVERIFY(image.save(screenshotPath(QStringLiteral("account-%1-%2.png").arg(state, dark ? "dark" : "light"))));
    const BrandAppearance appearance = dark ? BrandAppearance::dark : BrandAppearance::light;
    QCOMPARE(image.pixelColor(2, image.height() - 2), BrandColor::ink().resolve(appearance));
    AccountCard* card = signedIn ? sheet.signedInCard() : sheet.signInCard();
    // A point six pixels inside the card's right edge at half its height: a 300 by 100 card gives
    // (294, 50), then moved into the sheet's coordinates because the image shows the whole sheet.
    // Widget units serve as image pixels here, which fits a device pixel ratio of 1.
    const QPoint inside = card->mapTo(&sheet, QPoint(card->width() - 6, card->height() / 2));
    QCOMPARE(image.pixelColor(inside), BrandColor::inkRaised().resolve(appearance));
}

QTEST_MAIN(TestAccountSheetScreenshots)
#include "tst_accountsheetscreenshots.moc"
