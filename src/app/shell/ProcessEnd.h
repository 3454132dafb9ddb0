#pragma once

#include <QObject>

#include <chrono>

class QSocketNotifier;

namespace quillora {

class ScriptLibrary;
class SettingsStore;

// Sees that the library's writes and the settings the user saw accepted reach the disk however the process ends
// normally.
// SIGTERM (the end of a session, kill), SIGHUP and SIGINT end the application at once, with no question and no
// new save, once the writes under way have finished; a signal the process was started to ignore (nohup, a
// background job) stays ignored. The end of the session and a call of exit() (Qt's X11 connection breaking,
// which destroys nothing on main's stack) wait for the writes too, before any of the process's statics go. Every
// such wait ends after kWriteBound, and so does the whole end after a signal, whatever the interface was waiting
// for when it came. One per process, made on the main thread after the application's objects and gone before
// them.
class ProcessEnd : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kWriteBound{10};

    // Both must outlive every way the process ends while this object lives (main's objects do: exit() destroys
    // none of them).
    ProcessEnd(ScriptLibrary& library, SettingsStore& settings, QObject* parent = nullptr);
    ~ProcessEnd() override;
    ProcessEnd(const ProcessEnd&) = delete;
    ProcessEnd& operator=(const ProcessEnd&) = delete;

    // The signal that is ending the application, or 0.
    [[nodiscard]] int endingSignal() const { return m_endingSignal; }
    // The process's exit status for an application that returned status: 128 + the number of the signal that
    // ended it, as a shell reports a process a signal ended, so that a service manager or a script can tell it
    // from a quit.
    [[nodiscard]] static int exitStatus(int status);

private:
    void signalArrived();
    void end(int signalNumber);

    ScriptLibrary& m_library;
    SettingsStore& m_settings;
    QSocketNotifier* m_notifier = nullptr;
    int m_endingSignal = 0;
    std::chrono::steady_clock::time_point m_endingSince;
};

} // namespace quillora
