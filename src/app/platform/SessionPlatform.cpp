#include "platform/SessionPlatform.h"

#include <QtGlobal>

#include <algorithm>

namespace quillora {

std::optional<QByteArray> SessionPlatform::platformToRequest(const QByteArray& qpaPlatform, const QByteArray& display,
                                                             const QList<QByteArray>& arguments) {
    if (!qpaPlatform.isEmpty() || display.isEmpty()) {
        return std::nullopt;
    }
    // Qt reads "-platform name" and "--platform name" (the program name is not an option).
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        if (arguments.at(index) == "-platform" || arguments.at(index) == "--platform") {
            return std::nullopt;
        }
    }
    return QByteArray("xcb");
}

QList<QByteArray> SessionPlatform::applicationArguments(int argc, char** argv) {
    QList<QByteArray> arguments;
    arguments.reserve(argc + 2);
    for (int index = 0; index < argc; ++index) {
        arguments.append(QByteArray(argv[index]));
    }
    if (const auto platform = platformToRequest(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), arguments)) {
        // Right after the program name, before anything the application reads as its own.
        const qsizetype at = std::min<qsizetype>(arguments.size(), 1);
        arguments.insert(at, QByteArray("-platform"));
        arguments.insert(at + 1, *platform);
    }
    return arguments;
}

} // namespace quillora
