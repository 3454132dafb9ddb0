#include "platform/SingleInstanceChannel.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using quillora::SingleInstanceChannel;

// The real executable started while an instance of the application already listens: it hands a sign-in
// callback over and ends, and with anything else it asks the running instance to bring its window forward
// and ends without starting a second application.
class TestApplicationInstance : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString errorOutput;
    };

    static Run start(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), arguments);
        Run run;
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.errorOutput = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

private slots:
    void initTestCase() {
        QVERIFY(!SingleInstanceChannel::defaultServerName().isEmpty());
        QVERIFY(QDir().mkpath(m_libraryFolder));
        QVERIFY(m_running.listen());
    }

    void secondProcessForwardsTheCallbackAndEnds() {
        QSignalSpy received(&m_running, &SingleInstanceChannel::callbackReceived);
        // Handed over as the desktop gave it: the sign-in checks the text, not a normalised form.
        const QString callback(QStringLiteral("raveririruvivaz://auth/%63allback?code=abc&state=xyz"));
        const Run run = start({callback});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(received.wait(5000));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toString(), callback);
    }

    void secondProcessWithoutACallbackEnds_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("another address") << QStringList{QStringLiteral("https://example.test/auth/callback?code=abc")};
    }
    void secondProcessWithoutACallbackEnds() {
        QFETCH(QStringList, arguments);
        QSignalSpy received(&m_running, &SingleInstanceChannel::callbackReceived);
        QSignalSpy shown(&m_running, &SingleInstanceChannel::showWorkspaceRequested);
        const Run run = start(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.errorOutput.contains(QStringLiteral("Quillora Rivuder is already running.")));
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(received.count(), 0);
    }

    // A start whose instance lock is a folder (or anything else but a lock file of this user's) cannot tell
    // whether it runs alone: it says which file and why, and never gets as far as its library.
    void startWithAnUnusableLockStopsBeforeTheLibrary() {
        quillora::test::TempFolder runtime;
        quillora::test::TempFolder home;
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString dataHome = QDir(home.path()).filePath(QStringLiteral("data"));
        const QString lock = QDir(dataHome).filePath(QStringLiteral("quillora-rivuder/instance.lock"));
        QVERIFY(QDir().mkpath(lock));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {});
        const auto stop = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished();
        });
        QVERIFY(process.waitForStarted());
        QString errorOutput;
        QTRY_VERIFY_WITH_TIMEOUT(
            (errorOutput += QString::fromUtf8(process.readAllStandardError()))
                .contains(QStringLiteral("The instance lock %1 cannot be used: Is a directory.").arg(lock)),
            10000);
        // Its dialog waits for the user; the library was never looked for.
        QCOMPARE(process.state(), QProcess::Running);
        QCOMPARE(QDir(QFileInfo(lock).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("instance.lock")});
        QVERIFY(QFileInfo(lock).isDir());
    }

    // A copy started where the running one's runtime folder is not (from su or ssh, or with none at all) cannot
    // reach it, yet it opens the same library: it meets the lock beside that library and does not start.
    void secondCopyWithoutTheRuntimeFolderDoesNotRun_data() {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("unset") << QString();
        QTest::newRow("another folder") << QStringLiteral("elsewhere");
    }

    void secondCopyWithoutTheRuntimeFolderDoesNotRun() {
        QFETCH(QString, runtime);
        quillora::test::TempFolder scratch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (runtime.isEmpty()) {
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        } else {
            QVERIFY(QDir(scratch.path()).mkpath(runtime));
            QVERIFY(QFile::setPermissions(scratch.filePath(runtime),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(runtime));
        }
        QSignalSpy shown(&m_running, &SingleInstanceChannel::showWorkspaceRequested);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {});
        const auto stop = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished();
        });
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError())
                    .contains(QStringLiteral("Quillora Rivuder is already running.")));
        QCOMPARE(shown.count(), 0);
    }

private:
    // The running instance, as the application makes it: its socket in the runtime folder, its lock beside the
    // library.
    const QString m_libraryFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quillora-rivuder");
    SingleInstanceChannel m_running{SingleInstanceChannel::defaultServerName(),
                                    m_libraryFolder + QStringLiteral("/instance.lock")};
};

QTEST_MAIN(TestApplicationInstance)
#include "tst_applicationinstance.moc"
