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

Q_LOGGING_CATEGORY(lcLibraryWriter, "org.quillora.rivuder.lifecycle")

class ReusingWriter {
public:
    void write(const LibraryWriter::Job& job);

private:
    // The file written last, open on the file itself: a file put at its path later is another file, and one
    // changed in place gets another stamp.
    struct Earlier {
        QString path;
        std::unique_ptr<QFile> file;
        libraryfiles::FileStamp stamp;
        // A list of its own: one shared with the library's would be copied by the library's next change, on the
        // interface's thread.
        QList<ScriptDocument> scripts;
        std::vector<ScriptSpan> spans;
    };

    void keep(const LibraryWriter::Job& job, const libraryfiles::FileStamp& written, std::vector<ScriptSpan> spans);

    std::optional<Earlier> m_earlier;
};

void ReusingWriter::write(const LibraryWriter::Job& job) {
    libraryfiles::makeFolder(job.folder);
    std::optional<Earlier> earlier = std::exchange(m_earlier, std::nullopt);
    if (earlier && (earlier->path != job.path || libraryfiles::fileStamp(earlier->file->handle()) != earlier->stamp)) {
        earlier.reset();
    }
    std::vector<ScriptSpan> spans;
    std::optional<libraryfiles::FileStamp> written;
    const auto writeContent = [&](QIODevice& device, const Earlier* from) {
        const auto* file = qobject_cast<QFileDevice*>(&device);
        written = file != nullptr ? libraryfiles::fileStamp(file->handle()) : std::nullopt;
        if (from == nullptr) {
            job.payload.encode(device, spans, nullptr);
        } else {
            const EarlierLibraryFile source{*from->file, from->scripts, from->spans};
            job.payload.encode(device, spans, &source);
            // Changed while it was read: what was copied from it may be anything.
            if (libraryfiles::fileStamp(from->file->handle()) != from->stamp) {
                throw EarlierLibraryFileError("The earlier library file changed while it was read");
            }
        }
        if (written) {
            written->size = device.pos();
        }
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
    if (written) {
        keep(job, *written, std::move(spans));
    }
}

void ReusingWriter::keep(const LibraryWriter::Job& job, const libraryfiles::FileStamp& written,
                         std::vector<ScriptSpan> spans) {
    // Not blocking: whatever lies at the path now may be something else than the file just written.
    const int descriptor =
        ::open(QFile::encodeName(job.path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        return;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return;
    }
    const auto stamp = libraryfiles::fileStamp(descriptor);
    if (!stamp || stamp->device != written.device || stamp->inode != written.inode || stamp->size != written.size) {
        return;
    }
    m_earlier =
        Earlier{job.path, std::move(file), *stamp,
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

LibraryWriter::WriteFile LibraryWriter::reusingWriter() {
    return [writer = std::make_shared<ReusingWriter>()](const Job& job) {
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
