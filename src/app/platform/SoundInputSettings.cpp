/*
 * Picks the first installed program from a fixed table and starts it with that table's arguments;
 * finding and starting can both be replaced by the caller, and with nothing installed open()
 * simply returns.
 */
#include "platform/SoundInputSettings.h"

#include <QProcess>
#include <QStandardPaths>

#include <array>

namespace quillora {

namespace {

struct KnownProgram {
    const char* program;
    // Unused places hold nullptr, which command() skips.
    std::array<const char*, 2> arguments;
};

// Order is preference: with both kcmshell6 and pavucontrol found, kcmshell6 is started.
constexpr std::array<KnownProgram, 4> kKnownPrograms{{
    {"gnome-control-center", {"sound", nullptr}},
    {"kcmshell6", {"kcm_pulseaudio", nullptr}},
    {"kcmshell5", {"kcm_pulseaudio", nullptr}},
    // Tab 4 is "Input Devices".
    {"pavucontrol", {"--tab=4", nullptr}},
}};

} // namespace

std::optional<SoundInputSettings::Command> SoundInputSettings::command(const Finder& find) {
    for (const KnownProgram& known : kKnownPrograms) {
        const QString path = find(QString::fromLatin1(known.program));
        if (path.isEmpty()) {
            continue;
        }
        Command command{path, {}};
        for (const char* argument : known.arguments) {
            if (argument != nullptr) {
                command.arguments << QString::fromLatin1(argument);
            }
        }
        return command;
    }
    return std::nullopt;
}

QString SoundInputSettings::onPath(const QString& program) {
    return QStandardPaths::findExecutable(program);
}

void SoundInputSettings::open(const Finder& find, const Launcher& launch) {
    // Calling an empty std::function throws, so onPath takes the place of a missing finder.
    const auto found = command(find ? find : Finder(onPath));
    if (!found) {
        return;
    }
    if (launch) {
        launch(*found);
    } else {
        QProcess::startDetached(found->program, found->arguments);
    }
}

} // namespace quillora
