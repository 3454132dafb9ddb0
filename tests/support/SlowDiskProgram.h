#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace quillora::test {

// The real application on an X server of its own, with its flushes to the disk slowed down by a preloaded
// library once slowDown() is called, as on a slow disk; driven with xdotool as a user drives it. What the program
// says on its error channel is kept, so that a test can fail on a sanitizer's report whatever the exit status.
class SlowDiskProgram {
public:
    struct Start {
        // Each flush takes this much longer once slowDown() is called.
        int flushMilliseconds = 0;
        // The signal it is started ignoring, as nohup or a script's background job start it; 0 for none.
        int ignored = 0;
        // Only the library's flushes are slow.
        bool onlyTheLibrary = false;
        // Its library is there before it starts, as at every start but the first: it writes nothing until the
        // user saves.
        bool libraryExists = false;
    };

    // executable: the application; slowFsyncLibrary: the preloaded library that slows the flushes.
    SlowDiskProgram(QString executable, QString slowFsyncLibrary);
    ~SlowDiskProgram();
    SlowDiskProgram(const SlowDiskProgram&) = delete;
    SlowDiskProgram& operator=(const SlowDiskProgram&) = delete;

    // Starts the X server and the program; false, with a warning, when either did not come up with its window
    // and its library.
    bool start(const Start& how);
    // From now on each flush is slow.
    void slowDown() const;
    // Types text at the end of the editor, which fills the middle of the window, and saves it with Ctrl+S.
    void typeAndSave(const QString& text) const;
    // Presses keys in the program's window, as xdotool names them ("ctrl+q").
    void key(const QString& keys) const;
    // The number of flushes begun so far.
    [[nodiscard]] qsizetype flushCount() const;
    // Whether a flush of a library file began after the first `after` flushes.
    [[nodiscard]] bool libraryFlushBegan(qsizetype after) const;
    // Whether the program has handled every event its X server sent it so far, keys included.
    [[nodiscard]] bool handledEverything() const;
    // Moves the workspace window's top left corner to `to`, as a window manager does.
    void moveWorkspace(const QPoint& to) const;
    // A value of its settings file, read now.
    [[nodiscard]] QVariant setting(const QString& key) const;
    // The text of every library file it keeps.
    [[nodiscard]] QByteArray libraryFiles() const;
    // Everything it said on its error channel so far.
    QByteArray errorOutput();
    // Whether a sanitizer reported a fault on that channel, whatever the exit status says.
    bool sanitizerReported();
    // The X server goes away, as at a logout or a crash.
    void stopServer();

    [[nodiscard]] QProcess& process() { return m_app; }

private:
    bool launch();
    QString xdotool(const QStringList& arguments) const;

    QString m_executable;
    QString m_slowFsyncLibrary;
    QTemporaryDir m_scratch;
    QProcess m_server;
    QString m_display;
    QProcess m_app;
    QString m_data;
    QString m_log;
    QString m_slowDisk;
    QString m_workspace;
    QByteArray m_errors;
};

} // namespace quillora::test
