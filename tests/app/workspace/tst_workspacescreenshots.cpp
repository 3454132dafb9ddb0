#include "WorkspaceFixture.h"
#include "platform/VoiceMonitor.h"
#include "theme/AppearancePreference.h"
#include "widgets/BrandLabel.h"
#include "widgets/ErrorBanner.h"
#include "workspace/VoiceStatus.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceReaderControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTextEdit>

using namespace quillora;
using namespace quillora::test;

namespace {

// Visible widgets that draw text in a face the application does not ship: their size and look would depend
// on the fonts a machine happens to have.
QStringList textInForeignFaces(QWidget* root) {
    static const QStringList shipped{QStringLiteral("Geist"), QStringLiteral("Geist Mono"),
                                     QStringLiteral("Bricolage Grotesque 96pt ExtraBold")};
    QStringList found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        auto* label = qobject_cast<BrandLabel*>(widget);
        auto* button = qobject_cast<QAbstractButton*>(widget);
        const bool drawsText = (label && !label->text().isEmpty()) || (button && !button->text().isEmpty()) ||
                               qobject_cast<QLabel*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                               qobject_cast<QTextEdit*>(widget) || qobject_cast<QComboBox*>(widget);
        if (!drawsText || !widget->isVisibleTo(root)) {
            continue;
        }
        QFont font = widget->font();
        if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
            font = edit->document()->defaultFont();
        }
        const QString family = QFontInfo(font).family();
        if (!shipped.contains(family)) {
            found << QStringLiteral("%1 \"%2\": %3")
                         .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), family);
        }
    }
    return found;
}

} // namespace

// Renders the workspace for a person to look at, in both appearances: with a library, empty, with an
// import error, with a new script, with unsaved edits in a long list, and with a library that cannot be
// read at the smallest window size. Each rendering is also checked for the ground colour that tells the
// appearance and for parts that overlap.
class TestWorkspaceScreenshots : public QObject {
    Q_OBJECT
private slots:
    void workspace_data();
    void workspace();
    void voiceStatusFitsBesideItsNeighbours_data();
    void voiceStatusFitsBesideItsNeighbours();
};

void TestWorkspaceScreenshots::workspace_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QSize>("size");
    for (const bool dark : {false, true}) {
        for (const char* state : {"library", "empty", "error", "new", "edited"}) {
            QTest::addRow("%s-%s", state, dark ? "dark" : "light")
                << dark << QString::fromLatin1(state) << QSize(1040, 720);
        }
        QTest::addRow("blocked-%s", dark ? "dark" : "light") << dark << QStringLiteral("blocked") << QSize(900, 600);
        // The smallest window with the longer lines of the reader controls.
        for (const char* state : {"library", "listening"}) {
            QTest::addRow("%s-smallest-%s", state, dark ? "dark" : "light")
                << dark << QString::fromLatin1(state) << QSize(900, 600);
        }
        QTest::addRow("listening-%s", dark ? "dark" : "light")
            << dark << QStringLiteral("listening") << QSize(1040, 720);
    }
}

void TestWorkspaceScreenshots::workspace() {
    QFETCH(bool, dark);
    QFETCH(QString, state);
    QFETCH(QSize, size);
    appearance::apply(dark ? AppearancePreference::dark : AppearancePreference::light);
    const bool empty = state == QLatin1String("empty") || state == QLatin1String("blocked");
    std::unique_ptr<WorkspaceFixture> f(
        empty ? new WorkspaceFixture
              : new WorkspaceFixture({{"Quarterly all-hands", "Good morning, everyone. Thank you for joining.\n\n"
                                                              "Three things today: where we are, what we "
                                                              "learned, and what comes next."},
                                      {"Product demo", "This is the new reader. It floats above every window."},
                                      {"", ""}}));
    if (state == QLatin1String("edited")) {
        for (int i = 1; i <= 12; ++i) {
            f->library->createScript(QStringLiteral("Episode %1 cold open").arg(i),
                                     QStringLiteral("Welcome back to the show. Today we talk about part %1.").arg(i));
        }
        f->library->setSelectedID(f->ids[0]);
    }
    if (state == QLatin1String("blocked")) {
        f->library->createScript(QStringLiteral("Lost"), QStringLiteral("words"));
        f->damageLibraryFile();
        f->relaunch();
        QVERIFY(f->library->errorMessage());
    }
    f->playback.setSpeed(64.7);
    f->playback.setOpacity(0.92);
    f->playback.setMicrophoneStatus(QStringLiteral("Microphone off"));
    if (state == QLatin1String("listening")) {
        f->playback.setVoiceMode(PlaybackController::VoiceMode::pauseWhileSpeaking);
        f->playback.setMicrophoneStatus(VoiceMonitor::noInputText);
    }
    if (state == QLatin1String("error")) {
        f->dialogs->importFiles = {f->folder.write(QStringLiteral("slides.pdf"), "%PDF")};
        f->view->requestTransition(EditorTransition::importScript());
        QVERIFY(f->view->importError());
    }
    f->view->resize(size);
    f->view->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->view.get()));
    WorkspaceFixture::settle();
    QCOMPARE(f->view->size(), size);
    WorkspaceEditorColumn& column = *f->view->editorColumn();
    if (state == QLatin1String("new")) {
        f->view->requestNewScript();
        QVERIFY(f->view->draft()->isNew());
        WorkspaceFixture::settle();
    }
    if (state == QLatin1String("edited")) {
        column.contentEditor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(column.contentEditor(), QStringLiteral(" Let us begin."));
        QVERIFY(column.unsavedBadge()->isVisible());
    }
    if (state == QLatin1String("error") || state == QLatin1String("blocked")) {
        QVERIFY(f->view->sidebar()->isBannerShown());
        QCOMPARE(f->view->sidebar()->exportButton()->isVisible(), state == QLatin1String("blocked"));
    }
    const QImage image = f->view->grab().toImage();
    const QString sizeName = size == QSize(1040, 720) ? QString() : QStringLiteral("-smallest");
    QVERIFY(image.save(
        screenshotPath(QStringLiteral("workspace-%1%2-%3.png").arg(state, sizeName, dark ? "dark" : "light"))));

    // The sidebar's raised ground shows the appearance (taken in its bottom corner, clear of the list).
    const QColor sidebar = image.pixelColor(f->view->sidebar()->width() - 4, image.height() - 4);
    QCOMPARE(sidebar, BrandColor::inkRaised().resolve(dark ? BrandAppearance::dark : BrandAppearance::light));
    QCOMPARE(column.isEditorShown(), !empty);
    // Nothing is drawn over anything else, down to the smallest window; only the editor card stacks its
    // placeholder over the text on purpose.
    const QStringList overlaps = overlappingSiblings(f->view.get(), {column.placeholder()->parentWidget()});
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QStringLiteral("; "))));
    // The rendering is the same on every machine: all text is in the shipped faces.
    const QStringList foreign = textInForeignFaces(f->view.get());
    QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(QStringLiteral("; "))));
}

void TestWorkspaceScreenshots::voiceStatusFitsBesideItsNeighbours_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("sidebar");
    QTest::addColumn<QString>("status");
    const QStringList statuses{VoiceMonitor::offText,
                               VoiceMonitor::readyText,
                               VoiceMonitor::requestingText,
                               QStringLiteral("Listening · waiting for your voice"),
                               QStringLiteral("Sound detected · scrolling"),
                               VoiceMonitor::changedText,
                               VoiceMonitor::noInputText,
                               VoiceMonitor::deniedText};
    for (const QSize size : {QSize(900, 600), QSize(1040, 720)}) {
        for (const int sidebar : {230, 340}) {
            for (const QString& status : statuses) {
                QTest::addRow("%dx%d, sidebar %d: %s", size.width(), size.height(), sidebar, qPrintable(status))
                    << size << sidebar << status;
            }
        }
    }
}

// The microphone status shows the whole sentence where two lines hold it, otherwise as much as fits with an
// ellipsis and the sentence in its tooltip; it never reaches into the controls beside it.
void TestWorkspaceScreenshots::voiceStatusFitsBesideItsNeighbours() {
    QFETCH(QSize, size);
    QFETCH(int, sidebar);
    QFETCH(QString, status);
    WorkspaceFixture f({{"Talk", "Good evening."}});
    f.playback.setVoiceMode(PlaybackController::VoiceMode::pauseWhileSpeaking);
    f.playback.setMicrophoneStatus(status);
    f.view->resize(size);
    f.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
    f.view->splitter()->setSizes({sidebar, size.width() - sidebar});
    WorkspaceFixture::settle();
    WorkspaceReaderControls& controls = *f.view->editorColumn()->readerControls();
    const VoiceStatus& voice = *controls.voiceStatus();

    const QStringList overlaps = overlappingSiblings(&controls);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QStringLiteral("; "))));
    QVERIFY(voice.width() > 0);
    const QRectF area = voice.textArea();
    // Where two lines of the width hold the sentence, it is shown whole.
    const QFontMetricsF metrics(voice.font());
    const QRectF whole = metrics.boundingRect(QRectF(0, 0, area.width(), 1e6), Qt::TextWordWrap, status);
    const bool fits = whole.height() <= 2 * metrics.lineSpacing() + 0.5;
    if (fits) {
        QVERIFY2(area.height() >= whole.height(),
                 qPrintable(QStringLiteral("%1 high for a sentence of %2").arg(area.height()).arg(whole.height())));
        QCOMPARE(voice.shownLines().join(QLatin1Char(' ')), status);
    } else {
        QVERIFY(voice.shownLines().constLast().endsWith(QChar(0x2026)));
    }
    QCOMPARE(voice.toolTip(), status);
    // Every line drawn fits the text area.
    for (const QString& line : voice.shownLines()) {
        QVERIFY2(metrics.horizontalAdvance(line) <= area.width() + 0.5, qPrintable(line));
    }
    QVERIFY(voice.shownLines().size() * metrics.lineSpacing() <= area.height() + 0.5);
}

QTEST_MAIN(TestWorkspaceScreenshots)
#include "tst_workspacescreenshots.moc"
