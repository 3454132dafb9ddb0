#include "shell/ProcessEnd.h"

#include "library/ScriptLibrary.h"
#include "platform/SettledWrite.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QWidget>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcProcessEnd, "org.quillora.rivuder.ending")

constexpr std::array kEndingSignals{SIGTERM, SIGHUP, SIGINT};

// The handler's end [0] and the main thread's end [1]; made once and kept for the life of the process, so that
// a signal arriving at any moment finds a valid descriptor.
std::array<int, 2> g_signalSockets{-1, -1};
std::array<struct sigaction, kEndingSignals.size()> g_previousActions{};
// Which signals have our handler: one the process was started to ignore keeps being ignored.
std::array<bool, kEndingSignals.size()> g_handled{};
// The library whose writes an exit() must wait for; none once main's objects are being destroyed.
std::atomic<ScriptLibrary*> g_exitingLibrary{nullptr};
// The same for the settings.
std::atomic<SettingsStore*> g_exitingSettings{nullptr};
// The first signal that asked for the end, as the handler saw it; 0 for none.
std::atomic<int> g_endingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");
// Posted by the handler (sem_post is async-signal-safe) to wake the watchdog.
sem_t g_signalled;

// Bounds the end after a signal from a thread of its own, whatever the interface's thread waits for meanwhile: a
// save it waits for at a quit, a flush that never returns. Never destroyed: it may still wait while exit()
// destroys the process's statics.
class EndingWatchdog {
public:
    static EndingWatchdog& instance() {
        static EndingWatchdog& watchdog = *new EndingWatchdog;
        return watchdog;
    }

    [[nodiscard]] bool isRunning() const { return m_running; }

    // A guard exists: a signal from now on bounds the end.
    void guard() {
        const std::lock_guard lock(m_mutex);
        // A signal that came while no guard existed is no one's to act on.
        while (::sem_trywait(&g_signalled) == 0) {
        }
        m_guarding = true;
    }

    // The guard has finished the end it was asked for in time.
    void release() {
        {
            const std::lock_guard lock(m_mutex);
            m_guarding = false;
        }
        m_released.notify_all();
    }

private:
    EndingWatchdog() {
        if (::sem_init(&g_signalled, 0, 0) != 0) {
            return;
        }
        try {
            std::thread([this] { run(); }).detach();
            m_running = true;
        } catch (const std::system_error&) {
            ::sem_destroy(&g_signalled);
        }
    }

    void run() {
        for (;;) {
            while (::sem_wait(&g_signalled) != 0 && errno == EINTR) {
            }
            std::unique_lock lock(m_mutex);
            const int signalNumber = g_endingSignal.load();
            if (!m_guarding || signalNumber == 0) {
                continue;
            }
            const auto deadline = std::chrono::steady_clock::now() + ProcessEnd::kWriteBound;
            if (m_released.wait_until(lock, deadline, [this] { return !m_guarding; })) {
                continue;
            }
            static constexpr char kLost[] = "Quillora Rivuder: the end after a signal took too long; a library write "
                                            "still running is lost\n";
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLost, sizeof kLost - 1);
            ::_exit(128 + signalNumber);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_guarding = false;
    bool m_running = false;
};

void signalHandler(int signalNumber) {
    // Async-signal-safe: a lock-free atomic, sem_post and one byte naming the signal. A full socket drops the
    // byte; one byte waiting is enough to end.
    const int savedErrno = errno;
    int none = 0;
    if (g_endingSignal.compare_exchange_strong(none, signalNumber)) {
        ::sem_post(&g_signalled);
    }
    const auto byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, 1);
    errno = savedErrno;
}

// Runs when something calls exit() while main's objects still live (Qt's xcb plugin does when the X11
// connection breaks). It touches no Qt object: it only waits on the writer's own lock and condition.
void finishWritesAtExit() {
    SettingsStore* settings = g_exitingSettings.exchange(nullptr);
    if (settings != nullptr && !settings->finishWrites(QDeadlineTimer(ProcessEnd::kWriteBound))) {
        std::fputs("Quillora Rivuder: a settings write did not finish in time and is lost\n", stderr);
        ::_exit(EXIT_FAILURE);
    }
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

// exit() destroys the calling thread's thread-local objects before any static one and before the atexit hooks,
// so on the main thread, where Qt's xcb plugin calls it, the writes finish while everything the writer touches
// still lives, whichever statics were first made after the hook was registered.
struct ExitDrain {
    ExitDrain() = default;
    ExitDrain(const ExitDrain&) = delete;
    ExitDrain& operator=(const ExitDrain&) = delete;
    ~ExitDrain() {
        // This is the interface's thread and main's objects still live: what waits to settle (a window's place
        // just moved, a slider's last steps) is handed to the writers first, with no one told, as nothing will
        // answer any more.
        if (ScriptLibrary* library = g_exitingLibrary.load(); library != nullptr) {
            SettledWrite::flushAll();
            const QSignalBlocker quiet(library);
            library->stopSaving();
        }
        finishWritesAtExit();
    }
};

void drainAtThisThreadsExit() {
    thread_local const ExitDrain drain;
    static_cast<void>(drain);
}

} // namespace

ProcessEnd::ProcessEnd(ScriptLibrary& library, SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_settings(settings) {
    drainAtThisThreadsExit();
    // Where another thread calls exit(), after the statics made later than this hook.
    static const bool hooked = std::atexit(finishWritesAtExit) == 0;
    if (!hooked) {
        qCWarning(lcProcessEnd) << "Could not hook the process's exit; a lost X11 connection may lose a save";
    }
    g_exitingLibrary = &library;
    g_exitingSettings = &settings;
    g_endingSignal = 0;

    if (g_signalSockets[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSockets.data()) != 0) {
        qCWarning(lcProcessEnd) << "Signals end the application without finishing its writes:" << strerror(errno);
        g_signalSockets = {-1, -1};
        return;
    }
    // A signal that came after an earlier guard had gone is no one's to act on.
    for (char stale = 0; ::read(g_signalSockets[1], &stale, 1) == 1;) {
    }
    EndingWatchdog& watchdog = EndingWatchdog::instance();
    if (!watchdog.isRunning()) {
        qCWarning(lcProcessEnd) << "A signal's end is not bounded: the watchdog could not start";
    }
    watchdog.guard();
    m_notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProcessEnd::signalArrived);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction current {};
        ::sigaction(kEndingSignals[i], nullptr, &current);
        // Started by nohup, or as a background job of a script: the starter wants this signal to pass it by.
        g_handled[i] = current.sa_handler != SIG_IGN;
        if (!g_handled[i]) {
            continue;
        }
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
                if (!m_settings.finishWrites(QDeadlineTimer(kWriteBound))) {
                    qCWarning(lcProcessEnd) << "The session ends while a settings write is still running";
                }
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
    g_exitingSettings = nullptr;
    while (!m_settings.finishWrites(QDeadlineTimer(std::chrono::milliseconds(100))) ||
           !m_library.finishWrites(QDeadlineTimer(std::chrono::milliseconds(100)))) {
        if (m_endingSignal == 0 && m_notifier != nullptr && g_endingSignal != 0) {
            m_endingSignal = g_endingSignal;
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
            if (g_handled[i]) {
                ::sigaction(kEndingSignals[i], &g_previousActions[i], nullptr);
            }
        }
        EndingWatchdog::instance().release();
    }
}

int ProcessEnd::exitStatus(int status) {
    const int signalNumber = g_endingSignal;
    return signalNumber != 0 ? 128 + signalNumber : status;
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
