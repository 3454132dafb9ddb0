#include "library/LibraryWriter.h"

#include "library/LibraryFiles.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include <stdexcept>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcLibraryWriter, "org.quillora.rivuder.lifecycle")

} // namespace

LibraryWriter::LibraryWriter(WriteFile writeFile, QObject* parent)
    : QObject(parent)
    , m_writeFile(writeFile ? std::move(writeFile) : WriteFile(&LibraryWriter::writeLibraryFile)) {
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
    {
        QMutexLocker lock(&m_mutex);
        while (!m_waiting.empty() || m_writing) {
            m_changed.wait(&m_mutex);
        }
    }
    announce();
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
