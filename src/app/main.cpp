#include "platform/BuildInfo.h"
#include "platform/SessionPlatform.h"
#include "platform/SingleInstanceChannel.h"
#include "shell/QuilloraApplication.h"
#include "shell/WorkspaceWindow.h"

#include <QApplication>
#include <QTextStream>

#include <vector>

using namespace quillora;

int main(int argc, char* argv[]) {
    // Decided before the application object exists: it picks the platform when it is made.
    QList<QByteArray> arguments = SessionPlatform::applicationArguments(argc, argv);
    std::vector<char*> argumentPointers;
    argumentPointers.reserve(arguments.size() + 1);
    for (QByteArray& argument : arguments) {
        argumentPointers.push_back(argument.data());
    }
    argumentPointers.push_back(nullptr);
    int argumentCount = static_cast<int>(arguments.size());
    QApplication application(argumentCount, argumentPointers.data());
    QCoreApplication::setOrganizationName(QStringLiteral("Quillora"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillora Rivuder"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(buildinfo::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(buildinfo::kAppId));

    // One instance per user. A later process (the desktop starts one for each sign-in callback) hands its
    // callback to the running instance and ends; started without one, it asks the running instance to bring
    // its window forward, as a desktop does for an application that already runs.
    const auto callback = SingleInstanceChannel::callbackURL(QCoreApplication::arguments());
    SingleInstanceChannel channel;
    const bool listening = channel.listen();
    if (callback && !listening) {
        return SingleInstanceChannel::forward(*callback) ? 0 : 1;
    }
    if (!listening && (SingleInstanceChannel::requestShowWorkspace(channel.serverName()) ||
                       SingleInstanceChannel::isServed(channel.serverName()))) {
        QTextStream(stderr) << "Quillora Rivuder is already running.\n";
        return 0;
    }
    // Without the channel (no private runtime folder) the application runs on; only sign-in cannot finish.

    QuilloraApplication::Environment environment;
    environment.channel = &channel;
    QuilloraApplication app(application, std::move(environment));
    app.window().show();
    return QApplication::exec();
}
