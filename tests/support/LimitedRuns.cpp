/*
 * Puts a time limit on the event loop and on external programs, so that a hang comes back as a
 * return value.
 */
#include "LimitedRuns.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace quillora::test {

int runEventLoop(const std::function<void()>& start) {
    if (start) {
        // Queued, not called directly, because start may quit the application, and a quit before
        // exec() is running has no effect.
        QTimer::singleShot(0, qApp, start);
    }
    // Gone with this call, so it cannot end a later loop.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kEventLoopEndedByTest); });
    limit.start(kEventLoopLimitMs);
    return QCoreApplication::exec();
}

std::optional<QString> tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kToolLimitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // For a program that ran past the limit: it is killed, then waited for, so that it has
        // ended before its QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace quillora::test
