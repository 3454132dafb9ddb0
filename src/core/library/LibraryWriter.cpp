#include "library/LibraryWriter.h"

#include "library/LibraryFiles.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcLibraryWriter, "org.quillora.rivuder.writer")

class ReusingWriter {
public:
    explicit ReusingWriter(LibraryWriter::ReuseSeams seams)
        : m_seams(std::move(seams)) {
        if (!m_seams.stamp) {
            m_seams.stamp = [](int descriptor) {
                return libraryfiles::fileStamp(descriptor);
            };
        }
    }

    void write(const LibraryWriter::Job& job);

private:
    // The file written last, open on the file itself: a file put at its path later is another file, and one
    // changed in place gets another stamp, or else other bytes than its spans' checksums.
    struct Earlier {
        QString path;
        std::unique_ptr<QFile> file;
        libraryfiles::FileStamp stamp;
        // A list of its own: one shared with the library's would be copied by the library's next change, on the
        // interface's thread.
        QList<ScriptDocument> scripts;
        std::vector<ScriptSpan> spans;
    };
    // The file just written, open for reading, and its stamp as it was when the last byte went in.
    struct Written {
        std::unique_ptr<QFile> file;
        libraryfiles::FileStamp stamp;
    };

    std::optional<Written> written(QIODevice& device) const;
    void keep(const LibraryWriter::Job& job, Written written, std::vector<ScriptSpan> spans);

    LibraryWriter::ReuseSeams m_seams;
    std::optional<Earlier> m_earlier;
};

void ReusingWriter::write(const LibraryWriter::Job& job) {
    libraryfiles::makeFolder(job.folder);
    std::optional<Earlier> earlier = std::exchange(m_earlier, std::nullopt);
    if (earlier && (earlier->path != job.path || m_seams.stamp(earlier->file->handle()) != earlier->stamp)) {
        earlier.reset();
    }
    std::vector<ScriptSpan> spans;
    std::optional<Written> made;
    const auto writeContent = [&](QIODevice& device, const Earlier* from) {
        made.reset();
        if (from == nullptr) {
            job.payload.encode(device, spans, nullptr);
        } else {
            const EarlierLibraryFile source{*from->file, from->scripts, from->spans};
            job.payload.encode(device, spans, &source);
            // Changed while it was read: what was copied from it may be anything.
            if (m_seams.stamp(from->file->handle()) != from->stamp) {
                throw EarlierLibraryFileError("The earlier library file changed while it was read");
            }
        }
        made = written(device);
    };
    try {
        libraryfiles::writePrivateFile(job.path,
                                       [&](QIODevice& device) { writeContent(device, earlier ? &*earlier : nullptr); });
    } catch (const EarlierLibraryFileError& failure) {
        qCWarning(lcLibraryWriter) << "The library is written anew:" << failure.what();
        earlier.reset();
        libraryfiles::writePrivateFile(job.path, [&](QIODevice& device) { writeContent(device, nullptr); });
    }
    earlier.reset();
    if (m_seams.replaced) {
        m_seams.replaced(job.path);
    }
    if (made) {
        keep(job, std::move(*made), std::move(spans));
    }
}

// Taken before the file is renamed into place, through the descriptor that wrote it: whatever lies at the path
// afterwards may be another program's.
std::optional<ReusingWriter::Written> ReusingWriter::written(QIODevice& device) const {
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (file == nullptr || !file->flush()) {
        return std::nullopt;
    }
    const auto stamp = m_seams.stamp(file->handle());
    if (!stamp) {
        return std::nullopt;
    }
    // The file is open for writing only; the system opens the same file again for reading.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file->handle());
    const int descriptor = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    auto reader = std::make_unique<QFile>();
    if (!reader->open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    const auto opened = m_seams.stamp(descriptor);
    if (!opened || opened->device != stamp->device || opened->inode != stamp->inode) {
        return std::nullopt;
    }
    return Written{std::move(reader), *stamp};
}

void ReusingWriter::keep(const LibraryWriter::Job& job, Written written, std::vector<ScriptSpan> spans) {
    // The rename gave the file a new change time; anything else new means it was written again since.
    const auto stamp = m_seams.stamp(written.file->handle());
    if (!stamp || stamp->device != written.stamp.device || stamp->inode != written.stamp.inode ||
        stamp->size != written.stamp.size || stamp->modifiedSeconds != written.stamp.modifiedSeconds ||
        stamp->modifiedNanoseconds != written.stamp.modifiedNanoseconds) {
        return;
    }
    m_earlier =
        Earlier{job.path, std::move(written.file), *stamp,
                QList<ScriptDocument>(job.payload.scripts.cbegin(), job.payload.scripts.cend()), std::move(spans)};
}

} // namespace

LibraryWriter::LibraryWriter(WriteFile writeFile, QObject* parent)
    : QObject(parent)
    , m_writeFile(writeFile ? std::move(writeFile) : reusingWriter()) {
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("LibraryWriter"));
    m_thread->start();
}

LibraryWriter::~LibraryWriter() {
    {
        const QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_changed.wakeAll();
    }
    // The thread ends once every write asked for has been made.
    m_thread->wait();
}

void LibraryWriter::writeLibraryFile(const Job& job) {
    libraryfiles::makeFolder(job.folder);
    libraryfiles::writePrivateFile(job.path, [&job](QIODevice& file) { job.payload.encode(file); });
}

LibraryWriter::WriteFile LibraryWriter::reusingWriter(ReuseSeams seams) {
    return [writer = std::make_shared<ReusingWriter>(std::move(seams))](const Job& job) {
        writer->write(job);
    };
}

void LibraryWriter::write(Job job) {
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_waiting.empty() && m_waiting.back().path == job.path) {
            m_waiting.back() = std::move(job);
            return;
        }
        m_waiting.push_back(std::move(job));
        m_changed.wakeAll();
    }
    ++m_unannounced;
}

void LibraryWriter::waitForIdle() {
    // Without a deadline it returns only once they ended.
    static_cast<void>(finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
    announce();
}

bool LibraryWriter::finishWrites(QDeadlineTimer deadline) {
    QMutexLocker lock(&m_mutex);
    while (!m_waiting.empty() || m_writing) {
        if (!m_changed.wait(&m_mutex, deadline) && deadline.hasExpired()) {
            return m_waiting.empty() && !m_writing;
        }
    }
    return true;
}

void LibraryWriter::run() {
    for (;;) {
        Job job;
        {
            QMutexLocker lock(&m_mutex);
            while (m_waiting.empty() && !m_stopping) {
                m_changed.wait(&m_mutex);
            }
            if (m_waiting.empty()) {
                return;
            }
            job = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_writing = true;
        }
        std::optional<QString> error;
        try {
            m_writeFile(job);
        } catch (const std::exception& failure) {
            error = QString::fromStdString(failure.what());
        } catch (...) {
            // The edge of the writer's thread: nothing may leave it.
            qCWarning(lcLibraryWriter) << "A library write failed for an unknown reason";
            error = QStringLiteral("Unknown error");
        }
        {
            const QMutexLocker lock(&m_mutex);
            m_writing = false;
            m_ended.push_back(Outcome{std::move(job), std::move(error)});
            m_changed.wakeAll();
        }
        QMetaObject::invokeMethod(this, &LibraryWriter::announce, Qt::QueuedConnection);
    }
}

void LibraryWriter::announce() {
    bool announced = false;
    // One at a time: a receiver that waits for the writer announces the next ones itself, still in order.
    for (;;) {
        std::optional<Outcome> outcome;
        {
            const QMutexLocker lock(&m_mutex);
            if (m_ended.empty()) {
                break;
            }
            outcome = std::move(m_ended.front());
            m_ended.pop_front();
        }
        --m_unannounced;
        announced = true;
        emit written(outcome->job, outcome->error);
    }
    if (announced && m_unannounced == 0) {
        emit idle();
    }
}

} // namespace quillora
