// A process killed at any moment while its library is written in the background leaves the old file or a new
// one, whole. The test starts itself as that process.
#include "TestSupport.h"
#include "library/ScriptLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace quillora;
using test::readFile;
using test::TempFolder;

namespace {

const char* const kChildFlag = "--edit-until-killed";
constexpr int kRuns = 30;
constexpr int kLongestRun = 40;

// A text of some 50 KB, ending with the generation that made it. The writer, always a generation behind, is
// never idle, so a kill lands at any step of a write whatever the size; kept small, each generation costs the
// child little, which under a sanitizer was most of the test's time.
QString contentOf(int generation) {
    static const QString body =
        QString(QStringLiteral("Some words to read aloud, caf\u00e9 \u201cquoted\u201d.\n")).repeated(1024);
    return body + QString::number(generation);
}

// The child: edits its only script again and again in a library written in the background, telling the parent
// each generation it handed over; never ends on its own.
int editUntilKilled(const QString& folder) {
    ScriptLibrary library(folder);
    library.writeInBackground();
    const QUuid id = library.scripts().first().id;
    for (int generation = 1;; ++generation) {
        library.updateScript(id, QStringLiteral("Generation ") + QString::number(generation), contentOf(generation));
        std::printf("%d\n", generation);
        std::fflush(stdout);
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestLibraryKilled : public QObject {
    Q_OBJECT
private slots:
    void killedAtAnyMomentLeavesAWholeFile();
};

void TestLibraryKilled::killedAtAnyMomentLeavesAWholeFile() {
    TempFolder root;
    const QString file = root.filePath(QStringLiteral("library.json"));
    auto* random = QRandomGenerator::global();
    for (int run = 0; run < kRuns; ++run) {
        const int killAfter = random->bounded(1, kLongestRun);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag), root.path()});
        QVERIFY(child.waitForStarted());
        int handedOver = 0;
        while (handedOver < killAfter) {
            if (!child.canReadLine()) {
                QVERIFY2(child.waitForReadyRead(30000), "the child stopped editing");
                continue;
            }
            handedOver = child.readLine().trimmed().toInt();
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QString context = QStringLiteral("run %1, killed after generation %2").arg(run).arg(killAfter);
        StorableLibrary stored;
        try {
            stored = StorableLibrary::decode(readFile(file));
        } catch (const std::exception& error) {
            QFAIL(qPrintable(context + QStringLiteral(": the file does not read: ") + error.what()));
        }
        QCOMPARE(stored.scripts.size(), 1);
        const ScriptDocument& script = stored.scripts.first();
        if (script.title.startsWith(QStringLiteral("Generation "))) {
            // Title and text come from one write.
            const int generation = script.title.mid(11).toInt();
            QVERIFY2(script.content == contentOf(generation), qPrintable(context));
        } else {
            QVERIFY2(script.title == QStringLiteral("Sample script"), qPrintable(context));
        }
        // And the next run's library opens it without a block.
        QVERIFY2(ScriptLibrary(root.path()).errorMessage() == std::nullopt, qPrintable(context));
    }
}

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], kChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return editUntilKilled(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestLibraryKilled test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_librarykilled.moc"
