#include "WorkspaceFixture.h"
#include "theme/MacAppearancePreference.h"
#include "workspace/ErrorBanner.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QApplication>

using namespace quillora;
using namespace quillora::test;

// Renders the workspace for a person to look at, in both appearances: with a library, empty, and with
// an error banner, and with a new script. Each rendering is also checked for the ground colours that tell the
// appearance.
class TestWorkspaceScreenshots : public QObject {
    Q_OBJECT
private slots:
    void workspace_data();
    void workspace();
};

void TestWorkspaceScreenshots::workspace_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("state");
    for (const bool dark : {false, true}) {
        for (const char* state : {"library", "empty", "error", "new"}) {
            QTest::addRow("%s-%s", state, dark ? "dark" : "light") << dark << QString::fromLatin1(state);
        }
    }
}

void TestWorkspaceScreenshots::workspace() {
    QFETCH(bool, dark);
    QFETCH(QString, state);
    appearance::apply(dark ? MacAppearancePreference::dark : MacAppearancePreference::light);
    const bool empty = state == QLatin1String("empty");
    std::unique_ptr<WorkspaceFixture> f(
        empty ? new WorkspaceFixture
              : new WorkspaceFixture({{"Quarterly all-hands", "Good morning, everyone. Thank you for joining.\n\n"
                                                              "Three things today: where we are, what we "
                                                              "learned, and what comes next."},
                                      {"Product demo", "This is the new reader. It floats above every window."},
                                      {"", ""}}));
    f->playback.setSpeed(64.7);
    f->playback.setOpacity(0.92);
    f->playback.setMicrophoneStatus(QStringLiteral("Microphone off"));
    if (state == QLatin1String("error")) {
        f->dialogs->importFiles = {f->folder.write(QStringLiteral("slides.pdf"), "%PDF")};
        f->view->requestTransition(EditorTransition::importScript());
        QVERIFY(f->view->importError());
    }
    f->show();
    if (state == QLatin1String("new")) {
        f->view->requestNewScript();
        QVERIFY(f->view->draft()->isNew());
        WorkspaceFixture::settle();
    }
    if (state == QLatin1String("error")) {
        QVERIFY(f->view->sidebar()->isBannerShown());
    }
    const QImage image = f->view->grab().toImage();
    QVERIFY(image.save(screenshotPath(QStringLiteral("workspace-%1-%2.png").arg(state, dark ? "dark" : "light"))));

    // The sidebar's raised ground and the window's ink show the appearance.
    const QColor sidebar = image.pixelColor(f->view->sidebar()->width() - 4, image.height() / 2);
    QCOMPARE(sidebar, BrandColor::inkRaised().resolve(dark ? BrandAppearance::dark : BrandAppearance::light));
    QCOMPARE(f->view->editorColumn()->isEditorShown(), !empty);
}

QTEST_MAIN(TestWorkspaceScreenshots)
#include "tst_workspacescreenshots.moc"
