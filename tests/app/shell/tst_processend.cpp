#include "shell/ProcessEnd.h"

#include "GatedDisk.h"
#include "TestSupport.h"
#include "library/ScriptLibrary.h"
#include "settings/SettingsStore.h"

#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace quillora;
using test::GatedDisk;
using test::readFile;
using test::TempFolder;

namespace {

QString firstTitle(const QString& file) {
    const StorableLibrary stored = StorableLibrary::decode(readFile(file));
    return stored.scripts.isEmpty() ? QString() : stored.scripts.first().title;
}

} // namespace

// A signal that ends the process ends the application's event loop with no question, hides its windows, saves
// nothing new and lets the write under way finish; the signal handlers that were there before come back after.
class TestProcessEnd : public QObject {
    Q_OBJECT

private slots:
    void aSignalEndsTheApplicationAfterTheWriteUnderWay_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void aSignalEndsTheApplicationAfterTheWriteUnderWay() {
        QFETCH(int, signalNumber);
        struct sigaction before {};
        QCOMPARE(::sigaction(signalNumber, nullptr, &before), 0);

        TempFolder root;
        GatedDisk disk;
        const auto opened = qScopeGuard([&disk] { disk.openForGood(); });
        ScriptLibrary library(root.path());
        library.writeInBackground(disk.writeFile());
        const QString file = root.filePath(QStringLiteral("library.json"));
        const QUuid id = library.scripts().first().id;
        QWidget window;
        window.show();

        SettingsStore settings(root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        auto end = std::make_unique<ProcessEnd>(library, settings);
        library.updateScript(id, QStringLiteral("Accepted"), QStringLiteral("words"));
        disk.begun.acquire();
        QCOMPARE(::raise(signalNumber), 0);
        // A loop that did not end would say so here rather than hang.
        QTimer stuck;
        stuck.setSingleShot(true);
        connect(&stuck, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        stuck.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(end->endingSignal(), signalNumber);
        QVERIFY(window.isHidden());
        // Told apart from a quit, as a shell tells a process a signal ended.
        QCOMPARE(ProcessEnd::exitStatus(0), 128 + signalNumber);

        // Typed after the signal: not saved.
        library.updateScript(id, QStringLiteral("Typed later"), QStringLiteral("words"));
        QVERIFY(firstTitle(file) != QStringLiteral("Accepted"));
        disk.openForGood();
        end.reset();
        // Gone only once the write under way had reached the disk.
        QCOMPARE(firstTitle(file), QStringLiteral("Accepted"));
        QCOMPARE(disk.written(), QStringList{QStringLiteral("Accepted")});

        struct sigaction after {};
        QCOMPARE(::sigaction(signalNumber, nullptr, &after), 0);
        QCOMPARE(reinterpret_cast<void*>(after.sa_handler), reinterpret_cast<void*>(before.sa_handler));
    }

    // Started by nohup, or as a background job of a script: the signal the starter set aside stays ignored.
    void anIgnoredSignalStaysIgnored_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void anIgnoredSignalStaysIgnored() {
        QFETCH(int, signalNumber);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction before {};
        QCOMPARE(::sigaction(signalNumber, &ignore, &before), 0);
        const auto restored = qScopeGuard([&] { ::sigaction(signalNumber, &before, nullptr); });

        TempFolder root;
        ScriptLibrary library(root.path());
        SettingsStore settings(root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        auto end = std::make_unique<ProcessEnd>(library, settings);
        struct sigaction current {};
        QCOMPARE(::sigaction(signalNumber, nullptr, &current), 0);
        QCOMPARE(reinterpret_cast<void*>(current.sa_handler), reinterpret_cast<void*>(SIG_IGN));
        QCOMPARE(::raise(signalNumber), 0);
        // The loop goes on until something else ends it.
        QTimer::singleShot(200, this, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 7);
        QCOMPARE(end->endingSignal(), 0);
        QCOMPARE(ProcessEnd::exitStatus(0), 0);
        end.reset();
        QCOMPARE(::sigaction(signalNumber, nullptr, &current), 0);
        QCOMPARE(reinterpret_cast<void*>(current.sa_handler), reinterpret_cast<void*>(SIG_IGN));
    }

    void aSignalWhileEndingWaitsForTheWriteUnderWay() {
        TempFolder root;
        GatedDisk disk;
        const auto opened = qScopeGuard([&disk] { disk.openForGood(); });
        ScriptLibrary library(root.path());
        library.writeInBackground(disk.writeFile());
        const QString file = root.filePath(QStringLiteral("library.json"));
        SettingsStore settings(root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        auto end = std::make_unique<ProcessEnd>(library, settings);
        library.updateScript(library.scripts().first().id, QStringLiteral("Accepted"), QStringLiteral("words"));

        // The session's SIGTERM comes while the application ends after a quit, its write still held.
        std::atomic<bool> ending = false;
        std::thread session([&disk, &ending] {
            disk.begun.acquire();
            while (!ending) {
                std::this_thread::yield();
            }
            ::kill(::getpid(), SIGTERM);
            disk.openForGood();
        });
        ending = true;
        end.reset();
        session.join();
        QCOMPARE(firstTitle(file), QStringLiteral("Accepted"));
        QCOMPARE(disk.written(), QStringList{QStringLiteral("Accepted")});
    }

    // A setting changed just before the end, still settling when the application's objects go, is written before
    // they do, however slow the disk.
    void theEndWritesTheSettingsStillSettling() {
        TempFolder root;
        ScriptLibrary library(root.path());
        library.writeInBackground();
        const QString path = root.filePath(QStringLiteral("settings.ini"));
        QSemaphore begun;
        QSemaphore disk;
        SettingsStore settings(
            path, QSettings::IniFormat, std::chrono::hours(1),
            [&](const QString& fileName, QSettings::Format format, const SettingsStore::Changes& changes) {
                begun.release();
                disk.acquire();
                SettingsStore::writeThroughQSettings(fileName, format, changes);
            });
        const auto opened = qScopeGuard([&disk] { disk.release(100); });
        auto end = std::make_unique<ProcessEnd>(library, settings);
        settings.setValue(QStringLiteral("quillora.mac.reader.opacity"), 0.4);

        std::atomic<bool> writeBegun = false;
        std::thread slowDisk([&] {
            writeBegun = begun.tryAcquire(1, 10000);
            disk.release();
        });
        end.reset();
        slowDisk.join();
        QVERIFY(writeBegun);
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("quillora.mac.reader.opacity")).toDouble(),
                 0.4);
    }
};

QTEST_MAIN(TestProcessEnd)
#include "tst_processend.moc"
