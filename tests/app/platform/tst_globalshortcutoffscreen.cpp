#include "platform/GlobalShortcut.h"

#include <QGuiApplication>
#include <QtTest>

using quillora::GlobalShortcut;

// Without an X11 connection (offscreen here, a pure Wayland session in use) there is nothing to grab.
class TestGlobalShortcutOffscreen : public QObject {
    Q_OBJECT

private slots:
    void registerReportsFalseAndLeavesNothingInstalled() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        GlobalShortcut shortcut;
        int presses = 0;
        shortcut.setOnPress([&] { ++presses; });
        QVERIFY(!shortcut.registerHotKey());
        QVERIFY(!shortcut.hasHandler());
        QVERIFY(!shortcut.hotKey().has_value());
        // Registration is attempted again on request and still fails the same way.
        QVERIFY(!shortcut.registerHotKey());
        QVERIFY(!shortcut.hasHandler());
        shortcut.unregisterHotKey();
        QCOMPARE(presses, 0);
    }
};

QTEST_MAIN(TestGlobalShortcutOffscreen)
#include "tst_globalshortcutoffscreen.moc"
