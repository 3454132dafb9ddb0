/*
 * Checks how the Qt platform is chosen from the QT_QPA_PLATFORM value, the DISPLAY value and the
 * argument list. The table tests the bare decision in platformToRequest, where an empty optional
 * means that nothing is requested. The other test calls applicationArguments, which takes both
 * values from the environment and returns the arguments with the choice put in. It changes the
 * environment of the test process and therefore puts it back at the end.
 */
#include "platform/SessionPlatform.h"

#include <QtTest>

#include <optional>

using quillora::SessionPlatform;

using Arguments = QList<QByteArray>;
using Platform = std::optional<QByteArray>;
// Lets the optional travel in a QVariant, which is how the test table stores its columns.
Q_DECLARE_METATYPE(Platform)

// Which windowing platform the application asks for before it starts: xcb wherever an X server is
// reachable (an X11 session, or XWayland in a Wayland session), unless the user chose a platform.
class TestSessionPlatform : public QObject {
    Q_OBJECT

private slots:
    void platformToRequest_data() {
        QTest::addColumn<QByteArray>("qpaPlatform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<Arguments>("arguments");
        QTest::addColumn<Platform>("expected");

        const QByteArray program("quillora-rivuder");
        QTest::newRow("X11 session") << QByteArray() << QByteArray(":0") << Arguments{program} << Platform("xcb");
        QTest::newRow("Wayland session with XWayland")
            << QByteArray() << QByteArray(":1") << Arguments{program} << Platform("xcb");
        QTest::newRow("Wayland session without an X server")
            << QByteArray() << QByteArray() << Arguments{program} << Platform();
        QTest::newRow("the user chose Wayland")
            << QByteArray("wayland") << QByteArray(":1") << Arguments{program} << Platform();
        // Even a choice equal to the default gives no request, since Qt reads the variable by
        // itself.
        QTest::newRow("the user chose xcb")
            << QByteArray("xcb") << QByteArray(":0") << Arguments{program} << Platform();
        QTest::newRow("the user chose a platform on the command line")
            << QByteArray() << QByteArray(":1") << Arguments{program, "-platform", "wayland"} << Platform();
        QTest::newRow("with two dashes") << QByteArray() << QByteArray(":1")
                                         << Arguments{program, "--platform", "wayland"} << Platform();
        QTest::newRow("a sign-in callback is no choice")
            << QByteArray() << QByteArray(":0") << Arguments{program, "raveririruvivaz://auth/callback?code=a&state=b"}
            << Platform("xcb");
        // The search starts after the program name. If element 0 counted, this row would look like
        // a user's choice and give nothing instead of xcb.
        QTest::newRow("a program named like the option")
            << QByteArray() << QByteArray(":0") << Arguments{"-platform"} << Platform("xcb");
    }

    void platformToRequest() {
        QFETCH(QByteArray, qpaPlatform);
        QFETCH(QByteArray, display);
        QFETCH(Arguments, arguments);
        QFETCH(Platform, expected);
        QCOMPARE(SessionPlatform::platformToRequest(qpaPlatform, display, arguments), expected);
    }

    // The choice travels as an argument to the application object, not through the environment that
    // programs started from the application inherit.
    void argumentsCarryTheChoice() {
        const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        // A failed check returns from the function early, and the guard restores the environment
        // then too.
        const auto restore = qScopeGuard([&] {
            qputenv("QT_QPA_PLATFORM", savedPlatform);
            savedDisplay.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", savedDisplay);
        });
        QByteArray program("quillora-rivuder");
        QByteArray callback("raveririruvivaz://auth/callback?code=a&state=b");
        // Laid out as main() receives it: the closing null is not part of the count 2.
        char* argv[] = {program.data(), callback.data(), nullptr};

        qunsetenv("QT_QPA_PLATFORM");
        qputenv("DISPLAY", ":0");
        // The option and its value go in behind the program name and ahead of the user's
        // arguments, so two arguments become four.
        QCOMPARE(SessionPlatform::applicationArguments(2, argv),
                 (Arguments{"quillora-rivuder", "-platform", "xcb", callback}));
        QVERIFY(qgetenv("QT_QPA_PLATFORM").isEmpty());

        qputenv("QT_QPA_PLATFORM", "wayland");
        // DISPLAY is still ":0", so it is the variable alone that stops the request and leaves the
        // two arguments as they were.
        QCOMPARE(SessionPlatform::applicationArguments(2, argv), (Arguments{"quillora-rivuder", callback}));
    }
};

QTEST_GUILESS_MAIN(TestSessionPlatform)
#include "tst_sessionplatform.moc"
