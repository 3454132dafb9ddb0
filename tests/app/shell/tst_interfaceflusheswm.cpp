// quillora-test-env: xvfb-wm
#include "QuilloraAppFixture.h"
#include "X11Desktop.h"

#include "platform/SettledWrite.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceReaderControls.h"
#include "workspace/WorkspaceSidebar.h"

#include "theme/AppearanceMenu.h"
#include "widgets/SwitchToggle.h"

#include <QScopeGuard>
#include <QSlider>
#include <QTimer>

using namespace quillora;

namespace {

bool xdotool(const QStringList& arguments) {
    return test::X11Desktop::xdotool(arguments);
}

QString number(int value) {
    return QString::number(value);
}

// Shown and taken in by the window manager.
void waitUntilFramed(QWidget& window) {
    test::X11Desktop desktop;
    const auto client = static_cast<test::X11Desktop::Window>(window.winId());
    QVERIFY(QTest::qWaitFor([&] { return desktop.isFramedAndViewable(client); }));
}

// Drags the window by the point grab (in screen coordinates) in eight steps with the real mouse, as a user does.
void drag(QWidget& window, QPoint grab) {
    test::X11Desktop desktop;
    const auto client = static_cast<test::X11Desktop::Window>(window.winId());
    const QRect start = desktop.geometry(client);
    QVERIFY(xdotool({QStringLiteral("mousemove"), number(grab.x()), number(grab.y()), QStringLiteral("mousedown"),
                     QStringLiteral("1")}));
    auto release = qScopeGuard([] { xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); });
    for (int step = 1; step <= 8; ++step) {
        const QPoint to = grab + QPoint(10 * step, 8 * step);
        QVERIFY(xdotool({QStringLiteral("mousemove"), number(to.x()), number(to.y())}));
        QCoreApplication::processEvents();
    }
    release.dismiss();
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_VERIFY(desktop.geometry(client).topLeft() != start.topLeft());
}

// Moves a slider one step at a time, each step handled before the next, as a drag or the arrow keys do.
void slide(QSlider& slider, int steps) {
    for (int step = 0; step < steps; ++step) {
        QTest::keyClick(&slider, Qt::Key_Right);
        QCoreApplication::processEvents();
    }
}

} // namespace

// A whole session of the application under a window manager, from its first start to its end, with every flush to
// the disk logged by the preloaded flush shim: the interface thread flushes nothing, so that no start, drag,
// slider step, switch or menu waits for the disk, and what the session changed is on the disk at its end.
class TestInterfaceFlushesWm : public QObject {
    Q_OBJECT

    using Fixture = test::QuilloraAppFixture;

    static QStringList lines(const QString& log) {
        return QString::fromUtf8(test::readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(test::X11Desktop::wmctrl({QStringLiteral("-m")}), "no window manager is running");
        QVERIFY2(qEnvironmentVariable("LD_PRELOAD").contains(QStringLiteral("SlowFsync")),
                 "the flush shim is not preloaded");
    }

    void aSessionFlushesNothingOnTheInterfaceThread() {
        test::TempFolder logFolder;
        const QString log = logFolder.filePath(QStringLiteral("flushes"));
        qputenv("SLOW_FSYNC_LOG", QFile::encodeName(log));
        const auto unlog = qScopeGuard([] { qunsetenv("SLOW_FSYNC_LOG"); });
        QString folder;
        {
            // The first start: the sample script and the first settings.
            Fixture f(true);
            folder = QDir(f.folder.path()).canonicalPath();
            WorkspaceWindow& workspace = f.app->window();
            workspace.show();
            waitUntilFramed(workspace);
            workspace.placementWrite().setSettleInterval(40);

            // The workspace dragged by its title bar.
            const QRect client = workspace.geometry();
            drag(workspace, QPoint(client.center().x(), (workspace.frameGeometry().top() + client.top()) / 2));
            QTRY_VERIFY(!workspace.placementWrite().isPending());

            // The reader opened and dragged by its text.
            f.app->coordinator().toggleReader();
            QWidget& reader = *f.app->coordinator().overlay().panel();
            waitUntilFramed(reader);
            f.app->coordinator().overlay().frameWrite().setSettleInterval(40);
            const QRect readerFrame = reader.geometry();
            drag(reader, QPoint(readerFrame.center().x(), readerFrame.top() + readerFrame.height() * 2 / 5));
            QTRY_VERIFY(!f.app->coordinator().overlay().frameWrite().isPending());

            // Both sliders, twenty steps each, then the mirror switch and the appearance menu.
            WorkspaceReaderControls& controls = *f.view().editorColumn()->readerControls();
            const double opacity = f.playback().opacity();
            const double speed = f.playback().speed();
            controls.opacitySlider()->setValue(controls.opacitySlider()->minimum());
            slide(*controls.opacitySlider(), 20);
            slide(*controls.speedSlider(), 20);
            QVERIFY(f.playback().opacity() != opacity);
            QVERIFY(f.playback().speed() != speed);
            QTest::mouseClick(controls.mirrorSwitch(), Qt::LeftButton);
            QVERIFY(f.playback().mirrored());
            f.view().sidebar()->appearanceMenu()->choiceActions().at(2)->trigger();
            QCoreApplication::processEvents();

            // The reader closed, and the application quit.
            f.app->coordinator().toggleReader();
            QVERIFY(!f.readerVisible());
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            QCOMPARE(QCoreApplication::exec(), 0);
            f.app.reset();
        }
        const QStringList flushes = lines(log);
        QStringList onInterface;
        for (const QString& line : flushes) {
            if (line.endsWith(QLatin1String(" [main thread]"))) {
                onInterface.append(line);
            }
        }
        QVERIFY2(onInterface.isEmpty(), qPrintable(QStringLiteral("%1 flushes on the interface thread, the first:\n%2")
                                                       .arg(onInterface.size())
                                                       .arg(onInterface.mid(0, 4).join(QLatin1Char('\n')))));
        // The session's writes were made, on other threads: the library's and the settings'.
        QVERIFY2(flushes.join(QLatin1Char('\n')).contains(folder + QStringLiteral("/library/")),
                 qPrintable(flushes.join(QLatin1Char('\n'))));
        QVERIFY2(flushes.join(QLatin1Char('\n')).contains(folder + QStringLiteral("/settings.ini")),
                 qPrintable(flushes.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestInterfaceFlushesWm)
#include "tst_interfaceflusheswm.moc"
