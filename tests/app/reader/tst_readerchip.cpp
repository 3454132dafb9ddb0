/*
 * Checks the collapsed reader's round chip through its view, the control laid over the mark, and
 * the panel that can host them. Input goes to the control as a press action, menu triggers or raw
 * mouse events, and comes back as calls to the callbacks set on the view, which the tests count.
 * The appearance test instead starts from a stored setting and reads the result from the view's
 * palette. Passing a null settings store leaves a view on the system appearance.
 */
#include "reader/ReaderChipControlView.h"
#include "reader/ReaderChipPanel.h"
#include "reader/ReaderChipView.h"
#include "settings/SettingsStore.h"
#include "theme/AppearancePreference.h"
#include "theme/BrandColor.h"
#include "theme/BrandMark.h"

#include "TestSupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

using namespace quillora;

class TestReaderChip : public QObject {
    Q_OBJECT
private slots:
    void chipShowsTheMarkUnderTheControl();
    void controlIsTheOpenReaderButton();
    void contextMenuOpensOrClosesTheReader();
    void otherButtonsNeitherOpenNorDrag();
    void followsTheStoredAppearance_data();
    void followsTheStoredAppearance();
};

void TestReaderChip::chipShowsTheMarkUnderTheControl() {
    ReaderChipPanel panel;
    // The panel is the parent and deletes the view, so the view is created with new and never
    // freed here.
    auto* view = new ReaderChipView(nullptr, &panel);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(view->size(), QSize(40, 40));
    QCOMPARE(view->mark()->markSize(), 40.0);
    QCOMPARE(view->mark()->geometry(), QRect(0, 0, 40, 40));
    // childAt returns the topmost child, so this fails if the mark is ever stacked over the
    // control.
    QCOMPARE(view->control()->geometry(), QRect(0, 0, 40, 40));
    // The control lies above the mark, so a press anywhere on the chip reaches it.
    QCOMPARE(view->childAt(20, 20), view->control());
    QCOMPARE(view->appearanceRaw(), QStringLiteral("system"));
}

void TestReaderChip::controlIsTheOpenReaderButton() {
    ReaderChipView view(nullptr);
    int expands = 0;
    view.setExpand([&] { ++expands; });
    ReaderChipControlView* control = view.control();
    QCOMPARE(control->toolTip(), QStringLiteral("Open reader"));
    // With no focus policy, clicking the chip or tabbing does not move the keyboard focus to it.
    QCOMPARE(control->focusPolicy(), Qt::NoFocus);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Open floating reader"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The retrying comparison lets the press take effect after doAction has returned.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(expands, 1);
}

void TestReaderChip::contextMenuOpensOrClosesTheReader() {
    ReaderChipView view(nullptr);
    int expands = 0;
    int closes = 0;
    view.setExpand([&] { ++expands; });
    view.setClose([&] { ++closes; });
    const QList<QAction*> items = view.control()->contextMenu()->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0]->text(), QStringLiteral("Open Reader"));
    QCOMPARE(items[1]->text(), QStringLiteral("Close Reader"));
    QVERIFY(items[0]->shortcut().isEmpty());
    QVERIFY(items[1]->shortcut().isEmpty());
    // The counts are compared at once, so each callback has to run before trigger returns.
    items[0]->trigger();
    QCOMPARE(expands, 1);
    QCOMPARE(closes, 0);
    items[1]->trigger();
    QCOMPARE(expands, 1);
    QCOMPARE(closes, 1);
}

void TestReaderChip::otherButtonsNeitherOpenNorDrag() {
    ReaderChipPanel panel;
    auto* view = new ReaderChipView(nullptr, &panel);
    int expands = 0;
    view->setExpand([&] { ++expands; });
    panel.move(200, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Read once the window is exposed, because its actual place may differ from the requested 200,
    // 200.
    const QPoint start = panel.pos();
    ReaderChipControlView* control = view->control();
    const QPointF local(20, 20);
    const QPointF global = control->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    // A move names no changed button and reports the right one as held. The 30 pixels each way
    // exceed Qt's default drag distance of 10, so a small-movement threshold alone would not keep
    // the panel in place.
    QMouseEvent drag(QEvent::MouseMove, local + QPointF(30, 30), global + QPointF(30, 30), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(control, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(30, 30), global + QPointF(30, 30), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(control, &release);
    QCOMPARE(expands, 0);
    QCOMPARE(panel.pos(), start);
}

// Qt Test pairs this with the slot of the same name without the suffix. The scheme column is read
// only when fixed is true, so the 0 in the last two rows is a filler.
void TestReaderChip::followsTheStoredAppearance_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("scheme");
    QTest::newRow("light") << "light" << true << int(BrandAppearance::light);
    QTest::newRow("dark") << "dark" << true << int(BrandAppearance::dark);
    QTest::newRow("system") << "system" << false << 0;
    QTest::newRow("unknown") << "sepia" << false << 0;
}

void TestReaderChip::followsTheStoredAppearance() {
    QFETCH(QString, stored);
    QFETCH(bool, fixed);
    QFETCH(int, scheme);
    test::TempFolder folder;
    SettingsStore settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    // Written before the view exists, since the view has to pick up the value while it is being
    // constructed.
    settings.setValue(QStringLiteral("quillora.mac.appearance"), stored);

    ReaderChipView view(&settings);
    // The raw text is kept even when unknown: "sepia" is still reported as "sepia", while the
    // palette falls back to the application's.
    QCOMPARE(view.appearanceRaw(), stored);
    const QColor window = view.palette().color(QPalette::Window);
    if (fixed) {
        QCOMPARE(window, appearance::brandPalette(BrandAppearance(scheme)).color(QPalette::Window));
    } else {
        QCOMPARE(window, QApplication::palette().color(QPalette::Window));
    }

    // A later change of the stored appearance is followed, and "system" lets go of a fixed scheme again.
    view.setAppearanceRaw(QStringLiteral("dark"));
    // The light row goes light, dark, system here, so one fixed scheme must also replace another.
    QCOMPARE(view.palette().color(QPalette::Window),
             appearance::brandPalette(BrandAppearance::dark).color(QPalette::Window));
    view.setAppearanceRaw(QStringLiteral("system"));
    QCOMPARE(view.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
}

QTEST_MAIN(TestReaderChip)
#include "tst_readerchip.moc"
