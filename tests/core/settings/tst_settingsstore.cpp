#include "settings/SettingsStore.h"

#include "TestSupport.h"

#include <QRect>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace quillora;
using test::readFile;
using test::TempFolder;

namespace {

// Long enough that nothing settles during a test: only finishWrites() or the end writes.
constexpr std::chrono::milliseconds kNeverSettles = std::chrono::hours(1);

// What the store handed to its writer, and on which thread.
struct WriteLog {
    QMutex mutex;
    QList<SettingsStore::Changes> writes;
    QList<QThread*> threads;

    SettingsStore::WriteChanges writer() {
        return [this](const QString& fileName, QSettings::Format format, const SettingsStore::Changes& changes) {
            {
                const QMutexLocker lock(&mutex);
                writes.append(changes);
                threads.append(QThread::currentThread());
            }
            SettingsStore::writeThroughQSettings(fileName, format, changes);
        };
    }
};

} // namespace

// The settings as the interface reads and writes them in memory, and as another thread writes them to the file,
// once changes have settled.
class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void aRunOfChangesIsOneWriteOffTheCallersThread() {
        TempFolder folder;
        WriteLog log;
        const QString path = folder.filePath(QStringLiteral("settings.ini"));
        SettingsStore store(path, QSettings::IniFormat, kNeverSettles, log.writer());
        // A slider dragged over twenty steps.
        for (int step = 1; step <= 20; ++step) {
            store.setValue(QStringLiteral("quillora.mac.reader.opacity"), 0.5 + step / 100.0);
            store.setValue(QStringLiteral("quillora.mac.reader.mirrored"), step % 2 == 0);
            QCOMPARE(store.value(QStringLiteral("quillora.mac.reader.opacity")).toDouble(), 0.5 + step / 100.0);
        }
        QVERIFY(!QFile::exists(path));
        QVERIFY(store.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
        const QMutexLocker lock(&log.mutex);
        QCOMPARE(log.writes.size(), 1);
        QVERIFY(log.threads.first() != QThread::currentThread());
        QCOMPARE(log.writes.first().size(), 2);
        QCOMPARE(log.writes.first().value(QStringLiteral("quillora.mac.reader.opacity")), QVariant(0.7));
        QCOMPARE(log.writes.first().value(QStringLiteral("quillora.mac.reader.mirrored")), QVariant(true));
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("quillora.mac.reader.opacity")).toDouble(),
                 0.7);
    }

    void settingTheHeldValueWritesNothing_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("dark"));
        QTest::newRow("number") << QVariant(0.25);
        QTest::newRow("rectangle") << QVariant(QRect(10, 20, 300, 400));
    }
    void settingTheHeldValueWritesNothing() {
        QFETCH(QVariant, value);
        TempFolder folder;
        WriteLog log;
        const QString path = folder.filePath(QStringLiteral("settings.ini"));
        {
            SettingsStore first(path, QSettings::IniFormat, kNeverSettles);
            first.setValue(QStringLiteral("key"), value);
        }
        const QByteArray before = readFile(path);
        SettingsStore store(path, QSettings::IniFormat, kNeverSettles, log.writer());
        store.setValue(QStringLiteral("key"), store.value(QStringLiteral("key")));
        QVERIFY(store.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
        const QMutexLocker lock(&log.mutex);
        QVERIFY(log.writes.isEmpty());
        QCOMPARE(readFile(path), before);
    }

    // Users' files already hold these names and forms: the file reads as QSettings wrote it before, and what the
    // store writes reads back the same in the next run.
    void theFileKeepsItsFormAndItsOtherKeys() {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("settings.ini"));
        {
            QSettings earlier(path, QSettings::IniFormat);
            earlier.setValue(QStringLiteral("quillora.mac.appearance"), QStringLiteral("light"));
            earlier.setValue(QStringLiteral("quillora.mac.voiceMode"), QStringLiteral("followSpeech"));
            earlier.setValue(QStringLiteral("someone.else"), 3);
        }
        {
            SettingsStore store(path, QSettings::IniFormat, kNeverSettles);
            QCOMPARE(store.value(QStringLiteral("quillora.mac.appearance")).toString(), QStringLiteral("light"));
            QCOMPARE(store.value(QStringLiteral("missing"), QStringLiteral("fallback")).toString(),
                     QStringLiteral("fallback"));
            store.setValue(QStringLiteral("quillora.mac.appearance"), QStringLiteral("dark"));
            store.setValue(QStringLiteral("quillora.workspace.frame"), QRect(10, 20, 300, 400));
            store.remove(QStringLiteral("quillora.mac.voiceMode"));
            QVERIFY(!store.contains(QStringLiteral("quillora.mac.voiceMode")));
            // Gone with the store: its end writes what is still waiting.
        }
        const QByteArray text = readFile(path);
        QVERIFY2(text.contains("quillora.mac.appearance=dark\n"), text.constData());
        QVERIFY2(text.contains("quillora.workspace.frame=@Rect(10 20 300 400)\n"), text.constData());
        QVERIFY2(text.contains("someone.else=3\n"), text.constData());
        QVERIFY2(!text.contains("voiceMode"), text.constData());
        const SettingsStore next(path, QSettings::IniFormat, kNeverSettles);
        QCOMPARE(next.value(QStringLiteral("quillora.workspace.frame")), QVariant(QRect(10, 20, 300, 400)));
        QCOMPARE(next.allKeys().size(), 3);
    }

    // A change made while a write runs waits for it and goes to the file after it; a wait for the writes ends at
    // its deadline when the disk does not answer.
    void finishWritesWaitsForTheWriteUnderWayWithinItsDeadline() {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("settings.ini"));
        QSemaphore begun;
        QSemaphore disk;
        std::atomic<int> writes{0};
        SettingsStore store(
            path, QSettings::IniFormat, kNeverSettles,
            [&](const QString& fileName, QSettings::Format format, const SettingsStore::Changes& changes) {
                begun.release();
                disk.acquire();
                SettingsStore::writeThroughQSettings(fileName, format, changes);
                ++writes;
            });
        const auto opened = qScopeGuard([&disk] { disk.release(100); });
        store.setValue(QStringLiteral("a"), 1);
        QVERIFY(!store.finishWrites(QDeadlineTimer(50)));
        begun.acquire();
        store.setValue(QStringLiteral("a"), 2);
        QVERIFY(!store.finishWrites(QDeadlineTimer(50)));
        QCOMPARE(writes.load(), 0);
        disk.release(2);
        QVERIFY(store.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
        QCOMPARE(writes.load(), 2);
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("a")).toInt(), 2);
    }

    // Left alone, the changes reach the file once they have settled, with no one asking.
    void changesReachTheFileOnceSettled() {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("settings.ini"));
        SettingsStore store(path, QSettings::IniFormat, std::chrono::milliseconds(1));
        store.setValue(QStringLiteral("quillora.mac.voiceMode"), QStringLiteral("followSpeech"));
        QTRY_VERIFY(readFile(path).contains("quillora.mac.voiceMode=followSpeech"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
