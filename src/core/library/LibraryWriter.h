#pragma once

#include "library/LibraryFiles.h"
#include "library/StorableLibrary.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace quillora {

// Writes library files on a thread of its own, so that no click waits for the disk. Writes run one at a time
// in the order they were asked for; a write still waiting is replaced by a newer one of the same file (the
// newer content holds the older), and a write that has begun always finishes. Each write's outcome comes back
// to this object's thread by a queued signal, in order. Made and used on one thread; the destructor waits for
// every write asked for.
class LibraryWriter : public QObject {
    Q_OBJECT

public:
    // One file to write: the folder it lies in (made when missing), its path and its content; owner is the
    // asker's own mark, given back with the outcome.
    struct Job {
        QString owner;
        QString folder;
        QString path;
        StorableLibrary payload;
    };
    // Writes the job's file or throws std::runtime_error with the system's description. Runs on the writer's
    // thread.
    using WriteFile = std::function<void(const Job&)>;

    // Writes with writeFile, or with the library's own atomic, private, durable write (reusingWriter()) when none
    // is given.
    explicit LibraryWriter(WriteFile writeFile = {}, QObject* parent = nullptr);
    ~LibraryWriter() override;
    LibraryWriter(const LibraryWriter&) = delete;
    LibraryWriter& operator=(const LibraryWriter&) = delete;

    // Hands the job over and returns at once.
    void write(Job job);
    // True from write() until the outcome of every write asked for has been announced.
    [[nodiscard]] bool isBusy() const { return m_unannounced > 0; }
    // Blocks until every write asked for has ended, then announces what is left to announce, before returning.
    void waitForIdle();
    // Blocks until every write asked for has ended or the deadline has passed; true when they ended. Announces
    // nothing and touches no other object, so that it may run in the process's last moments.
    [[nodiscard]] bool finishWrites(QDeadlineTimer deadline);

    // The library's own write: makes the folder, then replaces the file in one step, flushed to the disk.
    static void writeLibraryFile(const Job& job);
    // What the reusing writer sees of the disk, for tests.
    struct ReuseSeams {
        // The stamp of an open file; the system's when empty.
        std::function<std::optional<libraryfiles::FileStamp>(int descriptor)> stamp;
        // Runs once a written file lies at its path, before the writer looks at it again.
        std::function<void(const QString& path)> replaced;
    };
    // The same write, by a writer that keeps the file it wrote last open and copies from it each script written
    // again as it was, instead of encoding it again, once the bytes it reads match the checksum taken as that
    // script was written; anything else writes the whole file anew. Between writes it keeps a list of that
    // file's scripts (their texts shared with the library's, so its cost is the list itself, about 200 bytes a
    // script, and the older versions of the scripts changed since) and 24 bytes a script. Used by one thread at
    // a time.
    static WriteFile reusingWriter(ReuseSeams seams = {});

signals:
    // A write ended; error is the system's description of why it failed, none when the file was written.
    void written(const quillora::LibraryWriter::Job& job, const std::optional<QString>& error);
    // Every write asked for has ended and been announced.
    void idle();

private:
    struct Outcome {
        Job job;
        std::optional<QString> error;
    };

    void run();
    void announce();

    WriteFile m_writeFile;
    std::unique_ptr<QThread> m_thread;
    // Asked for and not announced yet, on this object's thread; a replaced write counts no more.
    int m_unannounced = 0;

    // Shared with the writer's thread.
    QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<Job> m_waiting;
    bool m_writing = false;
    bool m_stopping = false;
    std::deque<Outcome> m_ended;
};

} // namespace quillora

Q_DECLARE_METATYPE(quillora::LibraryWriter::Job)
