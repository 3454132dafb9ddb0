// quillora-test-env: xvfb-wm
#include "LimitedRuns.h"
#include "QuilloraAppFixture.h"
#include "X11Desktop.h"

#include "platform/SettledWrite.h"
#include "playback/GeometryText.h"

#include <QScopeGuard>
#include <QTimer>

#include <sys/stat.h>

using namespace quillora;
using quillora::test::runEventLoop;

namespace {

// Which file the settings file is now: a write replaces it with a new one, or at least gives it a new time.
struct FileVersion {
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    qint64 size = -1;

    static FileVersion of(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            return {};
        }
        return {info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, qint64(info.st_size)};
    }
    bool operator==(const FileVersion&) const = default;
};

bool xdotool(const QStringList& arguments) {
    return test::X11Desktop::xdotool(arguments);
}

QString number(int value) {
    return QString::number(value);
}

} // namespace

// Where the workspace window and the reader are is stored once a move or resize settles, never during a drag of
// the real windows under a window manager, and nothing is lost when the application ends or the window hides
// right after a move.
class TestPlacementWriteWm : public QObject {
    Q_OBJECT

    using Fixture = test::QuilloraAppFixture;

    // The window of a row, shown and taken in by the window manager, and the settle wait of its place.
    struct Shown {
        QWidget* window = nullptr;
        SettledWrite* write = nullptr;
    };

    static Shown show(Fixture& f, const QString& which) {
        Shown shown;
        if (which == QLatin1String("workspace")) {
            f.showWindowWithSaveHook(std::nullopt);
            shown = {&f.app->window(), &f.app->window().placementWrite()};
        } else {
            f.app->coordinator().toggleReader();
            shown = {f.app->coordinator().overlay().panel(), &f.app->coordinator().overlay().frameWrite()};
        }
        test::X11Desktop desktop;
        const auto client = static_cast<test::X11Desktop::Window>(shown.window->winId());
        if (!QTest::qWaitFor([&] { return desktop.isFramedAndViewable(client); })) {
            qFatal("the window manager never showed the window");
        }
        return shown;
    }

    // What is stored for the window's place now, and what it would be for where the window is.
    template <typename Settings> static QVariant stored(const Settings& settings, const QString& which) {
        return which == QLatin1String("workspace") ? settings.value(QStringLiteral("quillora.workspace.frame"))
                                                   : settings.value(QStringLiteral("quillora.mac.reader.frame"));
    }
    static QVariant placeOf(const QWidget& window, const QString& which) {
        return which == QLatin1String("workspace") ? QVariant(window.frameGeometry())
                                                   : QVariant(stringFromRect(OverlayWindowController::frameOf(window)));
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(test::X11Desktop::wmctrl({QStringLiteral("-m")}), "no window manager is running");
    }

    void dragWritesNothingUntilItSettles_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("resize");
        QTest::newRow("workspace moved by its title bar") << "workspace" << false;
        QTest::newRow("workspace resized by its frame's corner") << "workspace" << true;
        QTest::newRow("reader moved by its text") << "reader" << false;
    }
    void dragWritesNothingUntilItSettles() {
        QFETCH(QString, window);
        QFETCH(bool, resize);
        Fixture f(true);
        const Shown shown = show(f, window);
        // Short, so that the drag below is held still for several settle times.
        shown.write->setSettleInterval(40);
        QTRY_VERIFY(!shown.write->isPending());
        const QString path = f.settings.fileName();
        // Whatever the start stored is on the disk before the drag begins.
        QVERIFY(f.settings.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
        const FileVersion before = FileVersion::of(path);
        const QVariant storedBefore = stored(f.settings, window);
        QVERIFY(storedBefore.isValid());

        test::X11Desktop desktop;
        const auto client = static_cast<test::X11Desktop::Window>(shown.window->winId());
        const QRect start = desktop.geometry(client);
        QPoint grab;
        if (window == QLatin1String("workspace") && !resize) {
            grab = QPoint(start.center().x(), (shown.window->frameGeometry().top() + start.top()) / 2);
        } else if (resize) {
            // The grip in the frame's bottom right corner.
            grab = shown.window->frameGeometry().bottomRight() - QPoint(3, 2);
        } else {
            // Away from the reader's edges and controls, where a press moves the window.
            grab = QPoint(start.center().x(), start.top() + start.height() * 2 / 5);
        }
        QVERIFY(xdotool({QStringLiteral("mousemove"), number(grab.x()), number(grab.y()), QStringLiteral("mousedown"),
                         QStringLiteral("1")}));
        // Whatever fails below, the button goes up again, or the next row would start in this drag.
        auto release = qScopeGuard([] { xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); });
        QRect last = start;
        for (int step = 1; step <= 8; ++step) {
            const QPoint to = grab + QPoint(12 * step, 9 * step);
            QVERIFY(xdotool({QStringLiteral("mousemove"), number(to.x()), number(to.y())}));
            // The window manager starts at the first motion and follows from the next.
            if (step > 1) {
                QTRY_VERIFY2(desktop.geometry(client) != last,
                             qPrintable(QStringLiteral("step %1 at %2,%3 start %4,%5 %6x%7")
                                            .arg(step)
                                            .arg(to.x())
                                            .arg(to.y())
                                            .arg(start.x())
                                            .arg(start.y())
                                            .arg(start.width())
                                            .arg(start.height())));
                last = desktop.geometry(client);
            }
            if (step == 4) {
                // Held still with the button down: the drag is not over.
                QTest::qWait(300);
            }
            QCOMPARE(stored(f.settings, window), storedBefore);
            QCOMPARE(FileVersion::of(path), before);
        }
        release.dismiss();
        QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        if (resize) {
            QVERIFY(last.size() != start.size());
        } else {
            QCOMPARE(last.size(), start.size());
        }
        // Stored once the drag is over, where the window ended.
        QTRY_COMPARE(stored(f.settings, window), placeOf(*shown.window, window));
        QTRY_VERIFY(FileVersion::of(path) != before);
        QSettings onDisk(path, QSettings::IniFormat);
        QCOMPARE(stored(onDisk, window), placeOf(*shown.window, window));
    }

    // The next start puts the window where it was and writes nothing: the window manager takes the window in at
    // every start, and each write of the settings file flushes it twice on the interface thread.
    void startAtTheStoredPlaceWritesNothing_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("workspace") << "workspace";
        QTest::newRow("reader") << "reader";
    }
    void startAtTheStoredPlaceWritesNothing() {
        QFETCH(QString, window);
        Fixture f(true);
        show(f, window);
        // What a first start stores through the event loop is stored before it ends.
        QTRY_VERIFY(f.settings.contains(QStringLiteral("quillora.mac.voiceMode")));
        f.relaunch();
        const QVariant place = stored(f.settings, window);
        QVERIFY(place.isValid());
        const QString path = f.settings.fileName();
        const FileVersion before = FileVersion::of(path);
        QVERIFY(before.size > 0);

        SettledWrite& write = window == QLatin1String("workspace") ? f.app->window().placementWrite()
                                                                   : f.app->coordinator().overlay().frameWrite();
        // Held back until the window manager is done taking the window in, then let through.
        write.setSettleInterval(600000);
        const Shown shown = show(f, window);
        QTRY_COMPARE(placeOf(*shown.window, window), place);
        QTRY_VERIFY(write.isPending());
        write.setSettleInterval(40);
        QTRY_VERIFY(!write.isPending());
        QVERIFY(f.settings.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
        QCOMPARE(stored(f.settings, window), place);
        QCOMPARE(FileVersion::of(path), before);
    }

    // Ended right after a move, before the place settles: the place is kept all the same.
    void placeKeptWhenEndedRightAfterAMove_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("end");
        for (const char* window : {"workspace", "reader"}) {
            for (const char* end : {"hidden", "quit"}) {
                QTest::addRow("%s %s", window, end) << QString::fromLatin1(window) << QString::fromLatin1(end);
            }
        }
    }
    void placeKeptWhenEndedRightAfterAMove() {
        QFETCH(QString, window);
        QFETCH(QString, end);
        Fixture f(true);
        const Shown shown = show(f, window);
        QTRY_VERIFY(!shown.write->isPending());
        // Only the end stores it.
        shown.write->setSettleInterval(600000);
        const QRect from = shown.window->geometry();
        const QPoint to = from.topLeft() + QPoint(70, 50);
        QVERIFY(test::X11Desktop::xdotool(
            {QStringLiteral("windowmove"), QString::number(shown.window->winId()), number(to.x()), number(to.y())}));
        QTRY_VERIFY(shown.window->geometry().topLeft() != from.topLeft());
        QTRY_VERIFY(shown.write->isPending());
        const QVariant moved = placeOf(*shown.window, window);
        QVERIFY(stored(f.settings, window) != moved);

        if (end == QLatin1String("hidden")) {
            if (window == QLatin1String("workspace")) {
                QVERIFY(test::X11Desktop::wmctrl(
                    {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(shown.window->winId())}));
                QTRY_VERIFY(!shown.window->isVisible());
            } else {
                f.app->coordinator().toggleReader();
                QVERIFY(!shown.window->isVisible());
            }
            QCOMPARE(stored(f.settings, window), moved);
        } else {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            QCOMPARE(runEventLoop(), 0);
            QCOMPARE(stored(f.settings, window), moved);
            f.app.reset();
        }
        QVERIFY(f.settings.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
        QSettings onDisk(f.settings.fileName(), QSettings::IniFormat);
        QCOMPARE(stored(onDisk, window), moved);
    }
};

QTEST_MAIN(TestPlacementWriteWm)
#include "tst_placementwritewm.moc"
