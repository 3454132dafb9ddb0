#include "shell/ProcessEnd.h"

#include "library/ScriptLibrary.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QWidget>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcProcessEnd, "org.quillora.rivuder.ending")

constexpr std::array kEndingSignals{SIGTERM, SIGHUP, SIGINT};

// The handler's end [0] and the main thread's end [1]; made once and kept for the life of the process, so that
// a signal arriving at any moment finds a valid descriptor.
std::array<int, 2> g_signalSockets{-1, -1};
std::array<struct sigaction, kEndingSignals.size()> g_previousActions{};
// The library whose writes an exit() must wait for; none once main's objects are being destroyed.
std::atomic<const ScriptLibrary*> g_exitingLibrary{nullptr};

void signalHandler(int signalNumber) {
    // Async-signal-safe: one byte naming the signal. A full socket drops it; one byte waiting is enough to end.
    const int savedErrno = errno;
    const auto byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, 1);
    errno = savedErrno;
}

// Runs when something calls exit() while main's objects still live (Qt's xcb plugin does when the X11
// connection breaks). It touches no Qt object: it only waits on the writer's own lock and condition.
void finishWritesAtExit() {
    const ScriptLibrary* library = g_exitingLibrary.exchange(nullptr);
    if (library == nullptr) {
        return;
    }
    if (!library->finishWrites(QDeadlineTimer(ProcessEnd::kWriteBound))) {
        std::fputs("Quillora Rivuder: a library write did not finish in time and is lost\n", stderr);
        // The writer still runs: the destructors of the process's statics must not pull things from under it.
        ::_exit(EXIT_FAILURE);
    }
}

} // namespace

ProcessEnd::ProcessEnd(ScriptLibrary& library, QObject* parent)
    : QObject(parent)
    , m_library(library) {
    static const bool hooked = std::atexit(finishWritesAtExit) == 0;
    if (!hooked) {
        qCWarning(lcProcessEnd) << "Could not hook the process's exit; a lost X11 connection may lose a save";
    }
    g_exitingLibrary = &library;

    if (g_signalSockets[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSockets.data()) != 0) {
        qCWarning(lcProcessEnd) << "Signals end the application without finishing its writes:" << strerror(errno);
        g_signalSockets = {-1, -1};
        return;
    }
    // A signal that came after an earlier guard had gone is no one's to act on.
    for (char stale = 0; ::read(g_signalSockets[1], &stale, 1) == 1;) {
    }
    m_notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProcessEnd::signalArrived);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = signalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kEndingSignals[i], &action, &g_previousActions[i]);
    }

#if QT_CONFIG(sessionmanager)
    // The session may end the process soon after it has asked for the state to be kept.
    if (qApp != nullptr) {
        connect(
            qApp, &QGuiApplication::commitDataRequest, this,
            [this] {
                if (!m_library.finishWrites(QDeadlineTimer(kWriteBound))) {
                    qCWarning(lcProcessEnd) << "The session ends while a library write is still running";
                }
            },
            Qt::DirectConnection);
    }
#endif
}

ProcessEnd::~ProcessEnd() {
    // From here main's objects go one by one. The writes still under way finish first, while a signal still
    // only asks for the end; a signal then bounds the wait.
    g_exitingLibrary = nullptr;
    while (!m_library.finishWrites(QDeadlineTimer(std::chrono::milliseconds(100)))) {
        char byte = 0;
        if (m_endingSignal == 0 && m_notifier != nullptr && ::read(g_signalSockets[1], &byte, 1) == 1) {
            m_endingSignal = static_cast<unsigned char>(byte);
            m_endingSince = std::chrono::steady_clock::now();
            m_library.stopSaving();
        }
        if (m_endingSignal != 0 && std::chrono::steady_clock::now() - m_endingSince >= kWriteBound) {
            qCCritical(lcProcessEnd) << "A library write did not finish in time after signal" << m_endingSignal
                                     << "and is lost";
            // Nothing else may wait for it: the session ends the process soon anyway.
            ::_exit(128 + m_endingSignal);
        }
    }
    if (m_notifier != nullptr) {
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            ::sigaction(kEndingSignals[i], &g_previousActions[i], nullptr);
        }
    }
}

void ProcessEnd::signalArrived() {
    char byte = 0;
    while (::read(g_signalSockets[1], &byte, 1) == 1) {
        end(static_cast<unsigned char>(byte));
    }
}

void ProcessEnd::end(int signalNumber) {
    if (m_endingSignal != 0) {
        return;
    }
    m_endingSignal = signalNumber;
    m_endingSince = std::chrono::steady_clock::now();
    qCInfo(lcProcessEnd) << "Ending on signal" << signalNumber;
    // What was saved before is finished; nothing typed since is saved, and nothing is asked.
    m_library.stopSaving();
    // Gone from the screen while the writes finish: the window could answer nothing meanwhile.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        window->hide();
    }
    // Leaves every event loop, an open alert's too, without the quit request that would ask about drafts.
    QCoreApplication::exit(0);
}

} // namespace quillora
