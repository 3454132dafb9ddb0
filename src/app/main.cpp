#include "library/LibraryFiles.h"
#include "library/ScriptLibrary.h"
#include "platform/BuildInfo.h"
#include "platform/SessionPlatform.h"
#include "platform/SingleInstanceChannel.h"
#include "settings/SettingsStore.h"
#include "shell/ProcessEnd.h"
#include "shell/QuilloraApplication.h"
#include "shell/WorkspaceWindow.h"

#include <QApplication>
#include <QMessageBox>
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

    // One instance per user: two would each rewrite the whole library file over the other's edits. A later
    // process (the desktop starts one for each sign-in callback) hands its callback to the running instance
    // and ends; started without one, it asks the running instance to bring its window forward, as a desktop
    // does for an application that already runs, and ends whether or not that arrives.
    const auto callback = SingleInstanceChannel::callbackURL(QCoreApplication::arguments());
    // The lock lies beside the library: a copy started with another runtime folder (from su or ssh, or with none)
    // opens the same library and so meets the same lock.
    const QString libraryFolder = ScriptLibrary::defaultDirectory();
    try {
        libraryfiles::makeFolder(libraryFolder);
    } catch (const LibraryStorageError&) {
        // Taking the lock then fails, and says why.
    }
    SingleInstanceChannel channel(SingleInstanceChannel::defaultServerName(),
                                  SingleInstanceChannel::libraryLockFileName(libraryFolder));
    if (!channel.listen() && channel.anotherInstanceRuns()) {
        if (callback) {
            return SingleInstanceChannel::forward(*callback, channel.serverName()) ? 0 : 1;
        }
        const bool asked = SingleInstanceChannel::requestShowWorkspace(channel.serverName());
        QTextStream(stderr) << "Quillora Rivuder is already running.\n";
        return asked ? 0 : 1;
    }
    // Without the lock this process cannot know it runs alone, and a second writer of the library would undo the
    // first one's edits: it says why and ends. Without only the socket it runs on; sign-in cannot finish then.
    if (const auto failure = channel.lockFailure()) {
        QTextStream(stderr) << *failure << '\n';
        QMessageBox::critical(nullptr, QStringLiteral("Quillora Rivuder cannot start"),
                              *failure + QStringLiteral("\n\nIt runs only while it holds this lock, so that no two "
                                                        "copies write the library at once."));
        return 1;
    }

    QuilloraApplication::Environment environment;
    environment.channel = &channel;
    QuilloraApplication app(application, std::move(environment));
    int status = 0;
    {
        // Made after the application's objects, so that it goes first: saves already accepted reach the disk
        // however the process ends.
        const ProcessEnd processEnd(app.coordinator().library(), app.coordinator().defaults());
        app.window().show();
        status = QApplication::exec();
    }
    return ProcessEnd::exitStatus(status);
}
