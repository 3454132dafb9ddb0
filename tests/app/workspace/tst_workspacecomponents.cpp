/*
 * Tests the small widgets the workspace is put together from, each by itself and without a library
 * or an account. Callbacks are passed in as counters, events are sent to the widgets as a user
 * would cause them, and the checks read text, geometry, visibility and accessible names. Most
 * tests show their widget and wait for the window first, because layout and visibility are settled
 * only then.
 */
#include "library/ScriptDocument.h"
#include "theme/BrandResources.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "widgets/BrandSlider.h"
#include "widgets/ControlCard.h"
#include "widgets/EmptyPanel.h"
#include "widgets/ErrorBanner.h"
#include "widgets/SymbolView.h"
#include "workspace/InitialFocusHolder.h"
#include "workspace/ScriptListRow.h"
#include "workspace/VoiceStatus.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace quillora;

namespace {

// Fills in what a list row needs, with a new id each time, so two rows made from the same text are
// still different scripts.
ScriptDocument script(const QString& title, const QString& content) {
    ScriptDocument document;
    document.id = QUuid::createUuid();
    document.title = title;
    document.content = content;
    return document;
}

} // namespace

class TestWorkspaceComponents : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests, so the fonts are there when the first widget is built; the
    // caption check in controlCard() measures one of them.
    void initTestCase() { BrandResources::registerFonts(); }
    void controlCard();
    void voiceStatus_data();
    void voiceStatus();
    void emptyPanelButton_data();
    void emptyPanelButton();
    void emptyPanelMakesWay_data();
    void emptyPanelMakesWay();
    void errorBannerIsSelectable();
    void sliderKnobIsWhereItIsGrabbed_data();
    void sliderKnobIsWhereItIsGrabbed();
    void rowLines_data();
    void rowLines();
    void rowAccessibility();
    void rowClickAnywhereSelects();
    void rowContextMenuDeletes();
    void initialFocusKeepsTextFieldsUnfocused();
};

void TestWorkspaceComponents::controlCard() {
    // Made without a parent and on the heap because the card adopts it, as checked below, and
    // deletes it along with itself.
    auto* content = new QLabel(QStringLiteral("x"));
    ControlCard card(QStringLiteral("SPEED"), QStringLiteral("gauge.with.dots.needle.50percent"), content);
    QCOMPARE(card.title(), QStringLiteral("SPEED"));
    QCOMPARE(card.icon(), QStringLiteral("gauge.with.dots.needle.50percent"));
    QCOMPARE(content->parentWidget(), &card);
    // A monospaced caption: narrow and wide letters take the same advance.
    const QFontMetricsF caption(card.header()->font());
    QCOMPARE(caption.horizontalAdvance(QLatin1Char('i')), caption.horizontalAdvance(QLatin1Char('M')));
    card.resize(400, 80);
    // The 400 asked for is more than the card allows, so it stops at its maximum width.
    QCOMPARE(card.width(), ControlCard::kMaximumWidth);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // Header above content, 7 apart, inside the 12 / 9 padding.
    QCOMPARE(card.header()->geometry().topLeft(), QPoint(12, 9));
    // QRect::bottom() is the last row inside the rectangle, hence the 1. A header 16 high that
    // starts at 9 ends in row 24, and the content starts at 24 + 1 + 7 = 32.
    QCOMPARE(content->geometry().top(), card.header()->geometry().bottom() + 1 + 7);
}

void TestWorkspaceComponents::voiceStatus_data() {
    QTest::addColumn<bool>("speaking");
    QTest::addColumn<QColor>("darkDot");
    QTest::newRow("speaking") << true << QColor(0xF7, 0x65, 0x5E);
    QColor silent(0x5E, 0x95, 0xEB);
    // Set as a fraction because 0.75 of 255 is 191.25, which the whole-number constructor cannot
    // express.
    silent.setAlphaF(0.75f);
    QTest::newRow("silent") << false << silent;
}

void TestWorkspaceComponents::voiceStatus() {
    QFETCH(bool, speaking);
    QFETCH(QColor, darkDot);
    VoiceStatus status(speaking, QStringLiteral("Listening"));
    // The dot's colour has a light and a dark form; the dark one is picked explicitly so the
    // result does not depend on the system's appearance.
    QCOMPARE(status.dotColor().resolve(BrandAppearance::dark), darkDot);
    QCOMPARE(status.accessibleName(), QStringLiteral("Microphone status: Listening"));
    QCOMPARE(status.toolTip(), QStringLiteral("Listening"));
    status.setStatus(QStringLiteral("Microphone off"));
    // A new status must reach the accessible name too, or a screen reader would go on announcing
    // the old one.
    QCOMPARE(status.accessibleName(), QStringLiteral("Microphone status: Microphone off"));
    status.setSpeaking(!speaking);
    QVERIFY(!(status.dotColor() == BrandColor(darkDot, darkDot)));
}

// All four combinations, because a button needs both a title to show and an action to run; with
// just one of them there must be none.
void TestWorkspaceComponents::emptyPanelButton_data() {
    QTest::addColumn<bool>("withTitle");
    QTest::addColumn<bool>("withAction");
    QTest::newRow("both") << true << true;
    QTest::newRow("title only") << true << false;
    QTest::newRow("action only") << false << true;
    QTest::newRow("neither") << false << false;
}

void TestWorkspaceComponents::emptyPanelButton() {
    QFETCH(bool, withTitle);
    QFETCH(bool, withAction);
    int runs = 0;
    // A default-constructed Action is empty and stands for having no action, just as nullopt
    // stands for having no title.
    EmptyPanel panel(QStringLiteral("No scripts yet"), QStringLiteral("text.alignleft"), QStringLiteral("Detail"),
                     withTitle ? std::optional<QString>(QStringLiteral("New Script")) : std::nullopt,
                     withAction ? EmptyPanel::Action([&runs] { ++runs; }) : EmptyPanel::Action());
    QCOMPARE(panel.title(), QStringLiteral("No scripts yet"));
    QCOMPARE(panel.detail(), QStringLiteral("Detail"));
    // Counts the buttons among the children, which also works in the three cases where there is
    // none to ask for.
    QCOMPARE(panel.findChildren<QAbstractButton*>().size(), withTitle && withAction ? 1 : 0);
    if (withTitle && withAction) {
        panel.resize(300, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.actionButton()->text(), QStringLiteral("New Script"));
        QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
        QCOMPARE(runs, 1);
    }
}

// At the same width, less height costs the panel its parts in a fixed order: first the mark goes,
// then the symbol, while the text stays.
void TestWorkspaceComponents::emptyPanelMakesWay_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("markShown");
    QTest::addColumn<bool>("symbolShown");
    QTest::newRow("room for all") << 520 << true << true;
    QTest::newRow("no room for the mark") << 245 << false << true;
    QTest::newRow("room for the text only") << 190 << false << false;
}

void TestWorkspaceComponents::emptyPanelMakesWay() {
    QFETCH(int, height);
    QFETCH(bool, markShown);
    QFETCH(bool, symbolShown);
    // The panel is placed as a column places it: at the height it is given, whatever it would like.
    QWidget host;
    host.resize(240, 600);
    EmptyPanel panel(
        QStringLiteral("No scripts yet"), QStringLiteral("text.alignleft"),
        QStringLiteral("Write a new script or bring in a text or Markdown file."), QStringLiteral("New Script"), [] {},
        &host);
    panel.setGeometry(0, 0, 240, height);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(panel.mark()->isVisible(), markShown);
    QCOMPARE(panel.symbolView()->isVisible(), symbolShown);
    // What is shown never overlaps and stays inside the panel.
    QList<QRect> shown;
    for (QWidget* part :
         {panel.mark(), static_cast<QWidget*>(panel.symbolView()), static_cast<QWidget*>(panel.actionButton())}) {
        // Hidden parts are left out, since the geometry they keep from an earlier layout could
        // seem to overlap something.
        if (part->isVisible()) {
            shown.append(part->geometry());
        }
    }
    // Labels are added without asking whether they are visible, so the text has to fit at each of
    // the heights. Their geometry is relative to their parent, and comparing it with panel.rect()
    // holds for direct children.
    for (const BrandLabel* label : panel.findChildren<BrandLabel*>()) {
        shown.append(label->geometry());
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QVERIFY2(panel.rect().contains(shown[i]), qPrintable(QStringLiteral("part %1 outside").arg(i)));
        // Starting behind i looks at each pair once and never compares a part with itself.
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            QVERIFY2(!shown[i].intersects(shown[j]), qPrintable(QStringLiteral("parts %1 and %2").arg(i).arg(j)));
        }
    }
    // Grown again, the panel shows everything.
    panel.resize(240, 520);
    // Parts hidden for lack of room must return when it is there again; checking only the first
    // layout would miss a panel that shrinks for good.
    QVERIFY(panel.mark()->isVisible() && panel.symbolView()->isVisible());
}

void TestWorkspaceComponents::errorBannerIsSelectable() {
    ErrorBanner banner(QStringLiteral("The file is too large."));
    // The accessible name says that this is an error, which the visible text leaves to the look of
    // the banner.
    QCOMPARE(banner.accessibleName(), QStringLiteral("Error: The file is too large."));
    QCOMPARE(banner.textLabel()->text(), QStringLiteral("The file is too large."));
    QVERIFY(banner.textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    banner.resize(260, 60);
    banner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&banner));
    // Position 4 is the "f" after "The ", and four characters from there are "file".
    banner.textLabel()->setSelection(4, 4);
    QCOMPARE(banner.textLabel()->selectedText(), QStringLiteral("file"));
}

void TestWorkspaceComponents::sliderKnobIsWhereItIsGrabbed_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("start to middle") << 0 << 50;
    QTest::newRow("quarter to three quarters") << 25 << 75;
    QTest::newRow("end to start") << 100 << 0;
}

void TestWorkspaceComponents::sliderKnobIsWhereItIsGrabbed() {
    QFETCH(int, from);
    QFETCH(int, to);
    QWidget host;
    auto* slider = new BrandSlider(&host);
    slider->setRange(0, 100);
    slider->setValue(from);
    // The fixed width of 214 is what the expected positions are worked out from.
    slider->setGeometry(0, 0, 214, slider->sizeHint().height());
    host.resize(240, 40);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The knob is drawn along the track between its outermost centres...
    const qreal radius = BrandSlider::kKnobDiameter / 2;
    const auto expectedX = [&](int value) {
        // The centre can travel the width less one knob diameter. Value 0 lies at the radius and
        // 100 at 214 minus the radius; 50 comes to 107 whatever the diameter is.
        return radius + (slider->width() - 2 * radius) * value / 100.0;
    };
    // Checks the drawn position first. If the knob were painted away from where its value lies,
    // the press below would miss it or make it jump.
    QVERIFY(qAbs(slider->knobCentre().x() - expectedX(from)) <= 1.5);
    // ...and a drag that starts on it moves it.
    QTest::mousePress(slider, Qt::LeftButton, {}, slider->knobCentre().toPoint());
    QTest::mouseMove(slider, QPoint(qRound(expectedX(to)), slider->height() / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(qRound(expectedX(to)), slider->height() / 2));
    // Mouse positions are whole pixels, so the value may end up one step off.
    QVERIFY2(qAbs(slider->value() - to) <= 1, qPrintable(QString::number(slider->value())));
}

void TestWorkspaceComponents::rowLines_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("titleLine");
    QTest::addColumn<QString>("previewLine");
    // Placeholders are for texts that are really empty. White space is shown as it is, and the
    // preview ends in an ellipsis only when there is more text behind the first line.
    QTest::newRow("empty texts") << ""
                                 << ""
                                 << "Untitled Script"
                                 << "Empty script";
    QTest::newRow("a space is text") << " "
                                     << " "
                                     << " "
                                     << " ";
    // The content is not empty, so the placeholder does not apply; its first line is, and nothing
    // follows the break that an ellipsis would stand for.
    QTest::newRow("only a line break") << "T"
                                       << "\n"
                                       << "T"
                                       << "";
    // "Two" is cut off and the ellipsis says so.
    QTest::newRow("first line, cut") << "T"
                                     << "One\nTwo"
                                     << "T"
                                     << "One…";
    QTest::newRow("one line") << "Talk"
                              << "Hello there"
                              << "Talk"
                              << "Hello there";
}

void TestWorkspaceComponents::rowLines() {
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, titleLine);
    QFETCH(QString, previewLine);
    QCOMPARE(ScriptListRow::titleLine(title), titleLine);
    QCOMPARE(ScriptListRow::previewLine(content), previewLine);
}

void TestWorkspaceComponents::rowAccessibility() {
    ScriptListRow untitled(script({}, QStringLiteral("x")), false, {}, {});
    QCOMPARE(untitled.accessibleName(), QStringLiteral(", script"));
    ScriptListRow row(script(QStringLiteral("Keynote"), QStringLiteral("x")), true, {}, {});
    QCOMPARE(row.accessibleName(), QStringLiteral("Keynote, script"));
    // The same interface object is asked again after setSelected(false), so the state has to be
    // read from the row each time and not be fixed when the interface is made.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&row);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QVERIFY(accessible->state().selected);
    row.setSelected(false);
    QVERIFY(!accessible->state().selected);
}

void TestWorkspaceComponents::rowClickAnywhereSelects() {
    int selects = 0;
    int deletes = 0;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* row = new ScriptListRow(
        script(QStringLiteral("Short"), QString()), false, [&] { ++selects; }, [&] { ++deletes; });
    // The layout stretches the row across the host, which leaves the free space beside the short
    // title that the first click aims at.
    layout->addWidget(row);
    host.resize(300, 80);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The empty part on the right belongs to the row too.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 12, row->height() / 2));
    QCOMPARE(selects, 1);
    // A right click must not change the selection. QTest sends only press and release here,
    // without a context menu event, so the menu has a test of its own below.
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, row->height() / 2));
    QCOMPARE(selects, 1);
    QCOMPARE(deletes, 0);
}

void TestWorkspaceComponents::rowContextMenuDeletes() {
    int selects = 0;
    int deletes = 0;
    ScriptListRow row(
        script(QStringLiteral("A"), QStringLiteral("b")), false, [&] { ++selects; }, [&] { ++deletes; });
    row.resize(240, 50);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QMenu* menu = nullptr;
    // The menu is caught through the signal, because the row creates it only when it is asked for.
    connect(&row, &ScriptListRow::contextMenuShown, this, [&menu](QMenu* shown) { menu = shown; });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), row.mapToGlobal(QPoint(10, 10)));
    // The call returns while the menu is still open, which the visibility check depends on. A menu
    // that ran its own event loop would hold the test here until somebody closed it.
    QApplication::sendEvent(&row, &event);
    QVERIFY(menu);
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Delete…"));
    // Triggering the action runs it but leaves the popup open, so the menu is closed by hand
    // afterwards.
    menu->actions().first()->trigger();
    menu->close();
    QCOMPARE(deletes, 1);
    // Deleting through the menu must not select the row on the way.
    QCOMPARE(selects, 0);
}

void TestWorkspaceComponents::initialFocusKeepsTextFieldsUnfocused() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window); // first in the focus chain
    layout->addWidget(field);
    // Placed behind the field in the layout and created after it, so it gets the focus through its
    // own doing and not by being first in the chain.
    auto* holder = new InitialFocusHolder(&window);
    layout->addWidget(holder);
    window.resize(300, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Lets events that are still queued after activation run, so the check sees where the focus
    // has settled.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), holder);
    // The keys go to whatever has the focus, as they would for someone typing right after the
    // window opens, and must not end up in the field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    QVERIFY(field->text().isEmpty());
    // A click into the field gives it the focus as usual.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("ok"));
    QCOMPARE(field->text(), QStringLiteral("ok"));
}

// Sets up a QApplication, which widgets and their focus handling cannot do without.
QTEST_MAIN(TestWorkspaceComponents)
#include "tst_workspacecomponents.moc"
