// The program tst_singleinstancechannel starts as the application starts, many times over. It holds only the
// channel, so that each start costs little (the test executable, with the whole application linked in, took
// several times as long to start under a sanitizer).
//   --forward <socket> <callback>: forwards the callback and ends; 0 when it was taken.
//   --start <socket> <callback or "crash">: see runAsTheApplication.
#include "platform/SingleInstanceChannel.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <iostream>
#include <string>

#include <unistd.h>

using quillora::SingleInstanceChannel;

namespace {

// Waits for a line on its input, so that two starts go at the same moment; then decides as the application does
// whether it serves. A second start forwards its callback and says "forwarded"; the one that serves says
// "serving" and then, for "crash", ends at once as a crash would, leaving its socket file and its lock, and
// otherwise says what it received and ends.
int runAsTheApplication(QCoreApplication& application, const QString& serverName, const QString& callbackOrCrash) {
    std::string go;
    std::getline(std::cin, go);
    QTextStream out(stdout);
    SingleInstanceChannel channel(serverName);
    if (!channel.listen()) {
        if (!channel.anotherInstanceRuns()) {
            out << "neither serving nor forwarding" << Qt::endl;
            return 1;
        }
        const bool forwarded = SingleInstanceChannel::forward(callbackOrCrash, serverName, 10000);
        out << (forwarded ? "forwarded" : "not forwarded") << Qt::endl;
        return 0;
    }
    out << "serving" << Qt::endl;
    if (callbackOrCrash == QLatin1String("crash")) {
        ::_exit(0);
    }
    QObject::connect(&channel, &SingleInstanceChannel::callbackReceived, &application, [&](const QString& url) {
        out << "received " << url << Qt::endl;
        application.quit();
    });
    // A bound on the wait, so that a start that served beside another one ends as well.
    QTimer::singleShot(10000, &application, [&] { application.exit(2); });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--forward") == 0) {
        const bool forwarded =
            SingleInstanceChannel::forward(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[2]));
        return forwarded ? 0 : 3;
    }
    if (argc == 4 && qstrcmp(argv[1], "--start") == 0) {
        return runAsTheApplication(application, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    std::cerr << "usage: singleinstancestarts --forward|--start <socket> <callback>\n";
    return 64;
}
