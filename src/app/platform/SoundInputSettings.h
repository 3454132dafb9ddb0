#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillora {

// The desktop's sound input settings, standing in for the microphone privacy page this platform does not
// have. Only fixed, known programs are started, found on the PATH, with fixed arguments.
class SoundInputSettings {
public:
    struct Command {
        QString program;
        QStringList arguments;
        friend bool operator==(const Command&, const Command&) = default;
    };

    // A program name → its full path, or empty when it is not installed.
    using Finder = std::function<QString(const QString& program)>;
    using Launcher = std::function<bool(const Command& command)>;

    SoundInputSettings() = delete;

    // The program's full path on the PATH, or empty.
    [[nodiscard]] static QString onPath(const QString& program);
    // The first known settings program that is installed, in order: GNOME's sound panel, Plasma's audio
    // module (Plasma 6, then 5), PulseAudio Volume Control on its input tab.
    [[nodiscard]] static std::optional<Command> command(const Finder& find);
    // Starts that program detached; nothing happens when none is installed. The outcome is not reported.
    static void open(const Finder& find = {}, const Launcher& launch = {});
};

} // namespace quillora
