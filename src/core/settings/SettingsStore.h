#pragma once

#include <QDeadlineTimer>
#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QWaitCondition>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace quillora {

// Every name the settings file holds. Users' files already hold them, so none may change; the "quillora.mac."
// names come from earlier versions. A new setting is declared here and read and written through SettingsStore.
namespace settingskeys {
// "system", "light" or "dark".
inline const QString appearance = QStringLiteral("quillora.mac.appearance");
// The reader's frame, "{{x, y}, {w, h}}" with y up.
inline const QString readerFrame = QStringLiteral("quillora.mac.reader.frame");
// The collapsed chip's place, "{x, y}" with y up.
inline const QString readerChipOrigin = QStringLiteral("quillora.mac.reader.chipOrigin");
// The reader's opacity, a number.
inline const QString readerOpacity = QStringLiteral("quillora.mac.reader.opacity");
// Whether the reader's text is mirrored, "true" or "false".
inline const QString readerMirrored = QStringLiteral("quillora.mac.reader.mirrored");
// The voice mode's raw text.
inline const QString voiceMode = QStringLiteral("quillora.mac.voiceMode");
// The workspace window's frame, size and whether it is maximized.
inline const QString workspaceFrame = QStringLiteral("quillora.workspace.frame");
inline const QString workspaceSize = QStringLiteral("quillora.workspace.size");
inline const QString workspaceMaximized = QStringLiteral("quillora.workspace.maximized");
} // namespace settingskeys

// The application's settings, read and written in memory on the thread that uses them; a thread of its own writes
// them to the settings file, so that no slider step, drag or click waits for the disk. Changes that follow each
// other closely go to the file as one write once they have settled for settleTime (a slider drag is one write).
// The file is QSettings' own, in its format and place. Used from one thread, except finishWrites(); the
// destructor waits for every change to reach the file.
class SettingsStore {
public:
    // What changed since the last write: a value, or none for a key removed.
    using Changes = QMap<QString, std::optional<QVariant>>;
    // Writes the changes into the file and flushes it; runs on the store's thread.
    using WriteChanges = std::function<void(const QString& fileName, QSettings::Format format, const Changes& changes)>;

    static constexpr std::chrono::milliseconds kSettleTime{500};

    // The settings in fileName, read now; written with writeChanges, or through QSettings when none is given.
    SettingsStore(const QString& fileName, QSettings::Format format, std::chrono::milliseconds settleTime = kSettleTime,
                  WriteChanges writeChanges = {});
    // The user's settings of this application, where QSettings keeps them by default.
    [[nodiscard]] static std::unique_ptr<SettingsStore> forApplication();
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    [[nodiscard]] QString fileName() const { return m_fileName; }
    [[nodiscard]] QVariant value(const QString& key, const QVariant& fallback = {}) const;
    [[nodiscard]] bool contains(const QString& key) const { return m_values.contains(key); }
    [[nodiscard]] QStringList allKeys() const { return m_values.keys(); }
    // Takes effect at once for readers of this store; the file follows. Setting the value a key already holds
    // writes nothing.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Writes what is waiting without waiting for it to settle, and blocks until every change made so far is in
    // the file or the deadline has passed; true when they are. Touches only the store's own lock and condition,
    // so that it may run from any thread and in the process's last moments.
    [[nodiscard]] bool finishWrites(QDeadlineTimer deadline);

    // The store's own write: the changes applied through QSettings, then flushed.
    static void writeThroughQSettings(const QString& fileName, QSettings::Format format, const Changes& changes);

private:
    SettingsStore(const QSettings& reading, std::chrono::milliseconds settleTime, WriteChanges writeChanges);
    void change(const QString& key, std::optional<QVariant> value);
    void run();

    const QString m_fileName;
    const QSettings::Format m_format;
    const std::chrono::milliseconds m_settleTime;
    const WriteChanges m_writeChanges;
    // The values as the interface sees them; only on the using thread.
    QMap<QString, QVariant> m_values;
    std::unique_ptr<QThread> m_thread;

    // Shared with the writer's thread.
    QMutex m_mutex;
    QWaitCondition m_changed;
    Changes m_waiting;
    QDeadlineTimer m_settled;
    bool m_hurry = false;
    bool m_writing = false;
    bool m_stopping = false;
};

} // namespace quillora
