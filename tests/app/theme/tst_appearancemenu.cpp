/*
 * Checks how a stored appearance text becomes a preference, an application palette and the state
 * of the menu. The text mapping is tested by itself first, then apply() against the running
 * application's palette, then AppearanceMenu on top of a SettingsStore. Stores are ini files in
 * one folder shared by the whole class, so every test, and every data row that stores something,
 * uses its own file name. The application palette is shared by the whole process too, which is why
 * the palette test ends by going back to system.
 */
#include "settings/SettingsStore.h"
#include "theme/AppearanceMenu.h"
#include "theme/AppearancePreference.h"
#include "theme/BrandColor.h"

#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using quillora::AppearanceMenu;
using quillora::AppearancePreference;
using quillora::SettingsStore;
namespace appearance = quillora::appearance;

class TestAppearanceMenu : public QObject {
    Q_OBJECT
private slots:
    void rawTexts_data();
    void rawTexts();
    void unknownTextReadsAsSystem();
    void applySetsTheApplicationPalette();
    void choosingAnEntryStoresItsRawText();
    void labelFollowsStoredText_data();
    void labelFollowsStoredText();

private:
    quillora::test::TempFolder m_folder;
};

void TestAppearanceMenu::rawTexts_data() {
    // The enum travels as an int, a type QFETCH can read directly, and rawTexts() casts it back.
    QTest::addColumn<int>("preference");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("system") << int(AppearancePreference::system) << "system"
                            << "System"
                            << "circle.lefthalf.filled";
    QTest::newRow("light") << int(AppearancePreference::light) << "light"
                           << "Light"
                           << "sun.max";
    QTest::newRow("dark") << int(AppearancePreference::dark) << "dark"
                          << "Dark"
                          << "moon";
}

void TestAppearanceMenu::rawTexts() {
    QFETCH(int, preference);
    QFETCH(QString, raw);
    QFETCH(QString, label);
    QFETCH(QString, symbol);
    const auto value = AppearancePreference(preference);
    QCOMPARE(appearance::toRaw(value), raw);
    // fromRaw() returns an optional, so text it does not know stays distinct from a stored
    // "system". Together with the line above this proves the round trip, for example dark to
    // "dark" and back to dark.
    QCOMPARE(appearance::fromRaw(raw), std::optional(value));
    QCOMPARE(appearance::menuLabel(value), label);
    QCOMPARE(appearance::menuSymbol(value), symbol);
}

void TestAppearanceMenu::unknownTextReadsAsSystem() {
    // Matching is case-sensitive: "Dark" is the menu label, while the stored text is "dark".
    QCOMPARE(appearance::fromRaw(QStringLiteral("Dark")), std::nullopt);
    QCOMPARE(appearance::fromRaw(QString()), std::nullopt);
    // The fallback to system happens in resolve(), not in fromRaw(), which reports unknown text as
    // nullopt.
    QCOMPARE(appearance::resolve(QStringLiteral("sepia")), AppearancePreference::system);
    // The order of the cases matters: the menu tests below expect system, light and dark at
    // indexes 0, 1 and 2.
    QCOMPARE(appearance::kAllCases[0], AppearancePreference::system);
    QCOMPARE(appearance::kAllCases[2], AppearancePreference::dark);
    // Nothing has been written to this store, so storedRaw() has to supply "system" itself instead
    // of returning empty text.
    SettingsStore empty(m_folder.filePath("empty.ini"), QSettings::IniFormat);
    QCOMPARE(appearance::storedRaw(empty), QStringLiteral("system"));
}

void TestAppearanceMenu::applySetsTheApplicationPalette() {
    // Read before the first apply(), because this is the colour that system must bring back at the
    // end.
    const QColor startWindow = QApplication::palette().color(QPalette::Window);
    QWidget window;
    appearance::apply(AppearancePreference::dark);
    QCOMPARE(QApplication::palette().color(QPalette::Window).name(), QStringLiteral("#121214"));
    // The application palette above is compared at once, but the widget is polled while events are
    // processed, so a palette that reaches it a little later still passes.
    QTRY_COMPARE(window.palette().color(QPalette::Window).name(), QStringLiteral("#121214"));
    QTRY_COMPARE(quillora::brandAppearance(&window), quillora::BrandAppearance::dark);
    appearance::apply(AppearancePreference::light);
    QTRY_COMPARE(window.palette().color(QPalette::Window).name(), QStringLiteral("#fafafc"));
    // No desktop portal answers in the test run: system goes back to the palette the application had.
    appearance::apply(AppearancePreference::system);
    QTRY_COMPARE(window.palette().color(QPalette::Window), startWindow);
}

void TestAppearanceMenu::choosingAnEntryStoresItsRawText() {
    SettingsStore settings(m_folder.filePath("choose.ini"), QSettings::IniFormat);
    AppearanceMenu menu(&settings);
    QCOMPARE(menu.rawValue(), QStringLiteral("system"));
    QCOMPARE(menu.toolTip(), QStringLiteral("Appearance: System"));
    QCOMPARE(menu.accessibleName(), QStringLiteral("Appearance"));
    const QList<QAction*> actions = menu.choiceActions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), QStringLiteral("System"));
    QCOMPARE(actions[1]->text(), QStringLiteral("Light"));
    QCOMPARE(actions[2]->text(), QStringLiteral("Dark"));
    QVERIFY(actions[0]->isChecked());

    const QPalette before = QApplication::palette();
    // The spy has to be connected before the trigger, or the one expected signal would be missed.
    QSignalSpy changed(&menu, &AppearanceMenu::rawValueChanged);
    actions[2]->trigger();
    QCOMPARE(settings.value("quillora.mac.appearance").toString(), QStringLiteral("dark"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toString(), QStringLiteral("dark"));
    QCOMPARE(menu.toolTip(), QStringLiteral("Appearance: Dark"));
    QVERIFY(actions[2]->isChecked());
    // The entries exclude each other: checking Dark must also clear System, which was checked at
    // the start.
    QVERIFY(!actions[0]->isChecked());
    // Choosing only stores; applying is the application's business.
    QCOMPARE(QApplication::palette(), before);
}

void TestAppearanceMenu::labelFollowsStoredText_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("toolTip");
    // Index into choiceActions(): 1 is Light, and 0 is System, where unknown text ends up.
    QTest::addColumn<int>("checked");
    QTest::newRow("light") << "light"
                           << "Appearance: Light" << 1;
    QTest::newRow("unknown") << "midnight"
                             << "Appearance: System" << 0;
}

void TestAppearanceMenu::labelFollowsStoredText() {
    QFETCH(QString, stored);
    QFETCH(QString, toolTip);
    QFETCH(int, checked);
    // Naming the file after the stored text gives each row a store of its own, light.ini or
    // midnight.ini.
    SettingsStore settings(m_folder.filePath(stored + ".ini"), QSettings::IniFormat);
    // Written before the menu is built, so the checks below cover what the menu reads on
    // construction, without a reload().
    settings.setValue("quillora.mac.appearance", stored);
    AppearanceMenu menu(&settings);
    // Unknown text is kept as it is: for "midnight" rawValue() still returns "midnight", although
    // the tooltip and the checked entry show System.
    QCOMPARE(menu.rawValue(), stored);
    QCOMPARE(menu.toolTip(), toolTip);
    QVERIFY(menu.choiceActions()[checked]->isChecked());
    QCOMPARE(menu.size(), QSize(26, 28));
    // The label shows a symbol in the muted colour.
    const QImage drawn = menu.grab().toImage();
    // The corner pixel stands for the background, so the symbol must leave it uncovered for the
    // count to mean anything.
    const QRgb ground = drawn.pixel(0, 0);
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            inked += drawn.pixel(x, y) != ground ? 1 : 0;
        }
    }
    // A blank button would count 0. The limit of 20 is low against the 728 logical pixels of a 26
    // × 28 button, so it shows that something is drawn without fixing its shape.
    QVERIFY(inked > 20);
    // A change made elsewhere is picked up on reload.
    settings.setValue("quillora.mac.appearance", "dark");
    menu.reload();
    QCOMPARE(menu.toolTip(), QStringLiteral("Appearance: Dark"));
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below
// for the test to link.
QTEST_MAIN(TestAppearanceMenu)
#include "tst_appearancemenu.moc"
