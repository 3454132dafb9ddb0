// quillora-test-env: xvfb-wm
#include "QuilloraAppFixture.h"

#include "reader/ReaderChipPanel.h"

#include "X11Desktop.h"

#include <QProcess>
#include <QScreen>

#include <memory>

using namespace quillora;

namespace {

QString text(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// What stays of the screen once the display on the right goes or the screen narrows.
const QRect kRemaining(0, 0, 960, 1080);

} // namespace

// Every shown window of the application moves wholly onto the screens that remain when a display goes away or
// the screen narrows (RandR on a real X server, under a window manager), and the reader and its chip remember
// the place they moved to.
class TestScreenChangesWm : public QObject {
    Q_OBJECT

    std::unique_ptr<test::X11Desktop> m_desktop;
    bool m_narrowed = false;

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void init() {
        m_desktop = std::make_unique<test::X11Desktop>();
        QVERIFY(m_desktop->isConnected());
    }
    // The next test starts on the whole screen again.
    void cleanup() {
        if (m_narrowed) {
            QVERIFY(m_desktop->setScreenSize({1920, 1080}));
            m_narrowed = false;
        }
        // Taken away here rather than with the connection, which the server may close after the next test began
        // and without telling other clients.
        QVERIFY(m_desktop->setMonitors({}));
        m_desktop.reset();
        QTRY_COMPARE(QGuiApplication::screens().size(), 1);
        QTRY_COMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
    }

    void shownWindowsMoveOntoTheRemainingScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("displayRemoved");
        // The reader's stored frame or the chip's stored origin afterwards (y up from the primary screen's
        // bottom); none for the workspace.
        QTest::addColumn<QString>("stored");
        for (const bool removed : {true, false}) {
            const char* change = removed ? "display on the right removed" : "screen narrowed";
            QTest::addRow("workspace, %s", change) << "workspace" << removed << QString();
            QTest::addRow("reader, %s", change) << "reader" << removed << "{{400, 540}, {560, 340}}";
            QTest::addRow("chip, %s", change) << "chip" << removed << "{920, 940}";
        }
    }
    void shownWindowsMoveOntoTheRemainingScreen() {
        QFETCH(QString, window);
        QFETCH(bool, displayRemoved);
        QFETCH(QString, stored);
        if (displayRemoved) {
            QVERIFY(m_desktop->setMonitors({kRemaining, QRect(960, 0, 960, 1080)}));
            QTRY_COMPARE(QGuiApplication::screens().size(), 2);
            QTRY_COMPARE(QGuiApplication::primaryScreen()->availableGeometry(), kRemaining);
        }
        test::QuilloraAppFixture f;
        OverlayWindowController& overlay = f.app->coordinator().overlay();
        QWidget* shown = nullptr;
        QString key;
        int frameTop = 0;
        if (window == QLatin1String("workspace")) {
            f.showWindowWithSaveHook(std::nullopt);
            shown = &f.app->window();
            QTRY_VERIFY(shown->frameGeometry().size() != shown->size());
            // Mostly on the display on the right.
            QVERIFY(
                test::X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-r"), QString::number(shown->winId()),
                                          QStringLiteral("-e"), QStringLiteral("0,700,200,1040,720")}));
            QTRY_VERIFY2(shown->frameGeometry().left() >= 690, qPrintable(text(shown->frameGeometry())));
            frameTop = shown->frameGeometry().top();
        } else {
            overlay.show();
            shown = overlay.panel();
            key = QStringLiteral("quillora.mac.reader.frame");
            QPoint place(1400, 200);
            if (window == QLatin1String("chip")) {
                overlay.collapse();
                shown = overlay.chip();
                key = QStringLiteral("quillora.mac.reader.chipOrigin");
                place = QPoint(1800, 100);
            }
            QVERIFY(QTest::qWaitForWindowExposed(shown));
            shown->move(place);
            const auto client = static_cast<test::X11Desktop::Window>(shown->winId());
            QTRY_COMPARE(m_desktop->geometry(client).topLeft(), place);
            QTRY_COMPARE(shown->geometry().topLeft(), place);
        }
        QVERIFY(!kRemaining.contains(shown->frameGeometry()));

        if (displayRemoved) {
            QVERIFY(m_desktop->setMonitors({kRemaining}));
            QTRY_COMPARE(QGuiApplication::screens().size(), 1);
        } else {
            QVERIFY(m_desktop->setScreenSize(kRemaining.size()));
            m_narrowed = true;
            QTRY_COMPARE(QGuiApplication::primaryScreen()->geometry(), kRemaining);
        }
        QTRY_VERIFY2(kRemaining.contains(shown->frameGeometry()), qPrintable(text(shown->frameGeometry())));
        QVERIFY(shown->isVisible());
        if (window == QLatin1String("workspace")) {
            // Moved no further than onto the screen, and no smaller than it is.
            QCOMPARE(shown->frameGeometry().right(), kRemaining.right());
            QCOMPARE(shown->frameGeometry().top(), frameTop);
            QCOMPARE(shown->height(), 720);
        } else {
            const auto client = static_cast<test::X11Desktop::Window>(shown->winId());
            QTRY_VERIFY2(kRemaining.contains(m_desktop->geometry(client)),
                         qPrintable(text(m_desktop->geometry(client))));
            QTRY_COMPARE(f.settings.value(key).toString(), stored);
        }
    }
};

QTEST_MAIN(TestScreenChangesWm)
#include "tst_screenchangeswm.moc"
