/*
 * Answers reads from a map in memory and passes changes to a background thread that writes them in
 * batches. setValue() and remove() update the map, then queue the change through change(). run()
 * waits for the queue to settle, takes all of it and writes it with the lock released. The queue,
 * the deadline and the flags are shared under m_mutex, and one condition, m_changed, signals both
 * new work and finished writes.
 */
#include "settings/SettingsStore.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include <exception>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcSettingsStore, "org.quillora.rivuder.settings")

} // namespace

SettingsStore::SettingsStore(const QString& fileName, QSettings::Format format, std::chrono::milliseconds settleTime,
                             WriteChanges writeChanges)
    : SettingsStore(QSettings(fileName, format), settleTime, std::move(writeChanges)) {}

SettingsStore::SettingsStore(const QSettings& reading, std::chrono::milliseconds settleTime, WriteChanges writeChanges)
    : m_fileName(reading.fileName())
    , m_format(reading.format())
    , m_settleTime(settleTime)
    , m_writeChanges(writeChanges ? std::move(writeChanges) : WriteChanges(writeThroughQSettings)) {
    for (const QString& key : reading.allKeys()) {
        m_values.insert(key, reading.value(key));
    }
    // Started in the constructor's body, when every member is initialised, because run() uses the
    // lock and the queue at once. It never touches m_values, which therefore needs no lock.
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("SettingsWriter"));
    m_thread->start();
}

std::unique_ptr<SettingsStore> SettingsStore::forApplication() {
    // Read with QSettings' fallbacks (the system-wide file), as the application always has; written to the
    // user's own file only, as QSettings writes.
    return std::unique_ptr<SettingsStore>(new SettingsStore(QSettings(), kSettleTime, {}));
}

SettingsStore::~SettingsStore() {
    {
        // The lock must be released before the wait below, since run() needs it to finish.
        // m_stopping also cuts short a settling wait.
        const QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_changed.wakeAll();
    }
    // The thread ends once every change is in the file.
    m_thread->wait();
}

QVariant SettingsStore::value(const QString& key, const QVariant& fallback) const {
    const auto found = m_values.constFind(key);
    return found != m_values.constEnd() ? *found : fallback;
}

void SettingsStore::setValue(const QString& key, const QVariant& value) {
    const auto found = m_values.constFind(key);
    // The type is compared too, because QVariant can find numbers of different types equal:
    // replacing the integer 1 with the double 1.0 counts as a change.
    if (found != m_values.constEnd() && *found == value && found->typeId() == value.typeId()) {
        return;
    }
    m_values.insert(key, value);
    change(key, value);
}

void SettingsStore::remove(const QString& key) {
    if (m_values.remove(key) == 0) {
        return;
    }
    change(key, std::nullopt);
}

void SettingsStore::change(const QString& key, std::optional<QVariant> value) {
    const QMutexLocker lock(&m_mutex);
    // A later change to the same key replaces the waiting one, so only the last value is written.
    // Each change also restarts the settling time: with 500 ms, changes at 0 and 300 ms are due at
    // 800 ms.
    m_waiting.insert(key, std::move(value));
    m_settled = QDeadlineTimer(m_settleTime);
    m_changed.wakeAll();
}

bool SettingsStore::finishWrites(QDeadlineTimer deadline) {
    QMutexLocker lock(&m_mutex);
    // The flag is raised only when something waits; otherwise it would stay set and make the next
    // batch skip its settling time.
    if (!m_waiting.isEmpty()) {
        m_hurry = true;
        m_changed.wakeAll();
    }
    while (!m_waiting.isEmpty() || m_writing) {
        if (!m_changed.wait(&m_mutex, deadline) && deadline.hasExpired()) {
            // Checked again because the last write may have ended just as the deadline passed.
            return m_waiting.isEmpty() && !m_writing;
        }
    }
    return true;
}

void SettingsStore::writeThroughQSettings(const QString& fileName, QSettings::Format format, const Changes& changes) {
    QSettings file(fileName, format);
    for (auto change = changes.constBegin(); change != changes.constEnd(); ++change) {
        if (change.value()) {
            file.setValue(change.key(), *change.value());
        } else {
            file.remove(change.key());
        }
    }
    // Flushes now, so that the status read next reflects this write.
    file.sync();
    if (file.status() != QSettings::NoError) {
        qCWarning(lcSettingsStore) << "The settings could not be written to" << fileName;
    }
}

void SettingsStore::run() {
    for (;;) {
        Changes changes;
        {
            QMutexLocker lock(&m_mutex);
            while (m_waiting.isEmpty() && !m_stopping) {
                m_changed.wait(&m_mutex);
            }
            // A stop request ends the thread only when the queue is empty, so changes still
            // waiting are written first.
            if (m_waiting.isEmpty()) {
                return;
            }
            // A drag changes a value many times a second: it is written once it rests.
            while (!m_hurry && !m_stopping && !m_settled.hasExpired()) {
                // The deadline is read afresh on each turn, since change() may have moved it while
                // the lock was released.
                m_changed.wait(&m_mutex, m_settled);
            }
            // The queue is emptied and m_writing set under one lock, so finishWrites() can't take
            // a batch in hand for a finished one.
            changes.swap(m_waiting);
            m_hurry = false;
            m_writing = true;
        }
        try {
            m_writeChanges(m_fileName, m_format, changes);
        } catch (const std::exception& failure) {
            qCWarning(lcSettingsStore) << "The settings could not be written:" << failure.what();
        } catch (...) {
            // The edge of the writer's thread: nothing may leave it.
            qCWarning(lcSettingsStore) << "The settings could not be written for an unknown reason";
        }
        {
            const QMutexLocker lock(&m_mutex);
            // Reached after a failed write as well, so finishWrites() isn't left waiting for it.
            m_writing = false;
            m_changed.wakeAll();
        }
    }
}

} // namespace quillora
