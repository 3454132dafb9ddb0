#include "platform/SettledWrite.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

using namespace quillora;

// The wait before a window's place is written: after the last change, never while a button is held, and at
// once when asked or when the application quits.
class TestSettledWrite : public QObject {
    Q_OBJECT

private slots:
    void writesOnceAfterTheLastChange() {
        int writes = 0;
        SettledWrite write([&writes] { ++writes; });
        write.setButtonsHeld([] { return false; });
        write.setSettleInterval(0);
        for (int step = 0; step < 5; ++step) {
            write.changed();
        }
        QCOMPARE(writes, 0);
        QVERIFY(write.isPending());
        QTRY_COMPARE(writes, 1);
        QVERIFY(!write.isPending());
        // Nothing more is waiting.
        write.flush();
        QCOMPARE(writes, 1);
    }

    void waitsWhileAButtonIsHeld_data() {
        QTest::addColumn<int>("heldLooks");
        QTest::newRow("released at once") << 0;
        QTest::newRow("held at the first look") << 1;
        QTest::newRow("held for three looks") << 3;
    }
    void waitsWhileAButtonIsHeld() {
        QFETCH(int, heldLooks);
        int writes = 0;
        int looks = 0;
        SettledWrite write([&writes] { ++writes; });
        write.setButtonsHeld([&looks, heldLooks] { return looks++ < heldLooks; });
        write.setSettleInterval(0);
        write.changed();
        QTRY_COMPARE(writes, 1);
        QCOMPARE(looks, heldLooks + 1);
    }

    void flushWritesWhatIsWaiting_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("writes");
        QTest::newRow("after a change") << true << 1;
        QTest::newRow("with nothing waiting") << false << 0;
    }
    void flushWritesWhatIsWaiting() {
        QFETCH(bool, changed);
        QFETCH(int, writes);
        int written = 0;
        SettledWrite write([&written] { ++written; });
        write.setButtonsHeld([] { return true; });
        write.setSettleInterval(0);
        if (changed) {
            write.changed();
        }
        // Even with a button held: a window that hides or an application that ends does not wait.
        write.flush();
        QCOMPARE(written, writes);
        QVERIFY(!write.isPending());
        // The settle wait was called off: the change is not written twice.
        QCoreApplication::processEvents();
        QCOMPARE(written, writes);
    }

    void quitWritesWhatIsWaiting() {
        int writes = 0;
        SettledWrite write([&writes] { ++writes; });
        write.setSettleInterval(600000);
        write.changed();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(writes, 1);
    }
};

QTEST_MAIN(TestSettledWrite)
#include "tst_settledwrite.moc"
