#pragma once

#include "cloud/SecureSecretStore.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillora {

// The secret store the application runs with. Reads and writes answer at once from the store's own copy;
// the desktop's Secret Service is asked on a thread of its own, so a hung keyring daemon or an unlock prompt
// never holds up the GUI thread. An answer that does not come within the bound fails for now (unanswered) and
// is asked again when the service appears on the bus or the user acts (retry()).
//
// The copy holds the truth until the keyring confirms each key: a write made before the keyring answered, or
// that it refused or did not answer, stays unsaved and is written again when the keyring can take it (its
// name gets a new owner, a collection is unlocked, or the user acts), and a read never puts the keyring's
// older value over it. A keyring whose items stay locked (the unlock was refused) is left untouched and read
// again when it is unlocked. A locked keyring is asked to unlock only when the user acts (retry(),
// allowUnlock()) and once at launch. Main thread only.
class ApplicationSecretStore : public QObject, public SecureSecretStore {
    Q_OBJECT
    Q_PROPERTY(Backing backing READ backing NOTIFY backingChanged)

public:
    // pending: not known yet; keyring: items are read from and written to the keyring; locked: the keyring
    // holds this application's items but they are locked; unanswered: the keyring did not answer in time;
    // memory: there is no keyring on this bus.
    enum class Backing { pending, keyring, locked, unanswered, memory };
    Q_ENUM(Backing)

    static inline const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");
    static inline const QString kMemoryOnlyNote =
        QStringLiteral("Sign-in will last until you quit: no keyring is available.");
    static inline const QString kUnansweredNote =
        QStringLiteral("Your keyring is not answering. Sign-in will last until you quit unless it answers.");
    static inline const QString kLockedNote =
        QStringLiteral("Your keyring is locked, so your saved sign-in can't be used. Unlock your keyring to "
                       "restore it.");
    static inline const QString kLockedUnsavedNote =
        QStringLiteral("Your keyring is locked, so your sign-in is not saved in it. Unlock your keyring to save "
                       "it; until then it lasts until you quit.");
    static inline const QString kLockedSignedOutNote =
        QStringLiteral("Your keyring is locked, so your sign-in is still saved in it. It will be removed when you "
                       "unlock your keyring.");
    // How long a keyring answer may take before it fails for now.
    static constexpr std::chrono::milliseconds kAnswerBound{4000};

    // Asks the given session bus (none: the application's session bus) and returns at once.
    explicit ApplicationSecretStore(std::optional<QDBusConnection> bus = std::nullopt, QObject* parent = nullptr,
                                    std::chrono::milliseconds answerBound = kAnswerBound);
    ~ApplicationSecretStore() override;

    [[nodiscard]] Backing backing() const { return m_backing; }
    // The words for where sign-in is kept, while it is not kept in the keyring; none otherwise.
    [[nodiscard]] std::optional<QString> storageNote() const;

    [[nodiscard]] std::optional<QString> string(const QString& key) const override;
    bool setString(const std::optional<QString>& value, const QString& key) override;
    void removeAll(const QString& prefix) override;
    // False when a write made so far was refused by the keyring (locked, or its unlock refused). A write the
    // keyring failed or did not answer within the bound is kept in memory, said by storageNote(), and is no
    // failure here.
    QCoro::Task<bool> confirmWrites() override;

    // The writes that follow come from the user's own act: a locked keyring may ask to be unlocked, once.
    void allowUnlock() override;

    // The user acted: asks a keyring that is locked or did not answer again, allowing one unlock prompt, and
    // writes what the keyring has not taken yet.
    void retry();

signals:
    // On every change of backing().
    void backingChanged(quillora::ApplicationSecretStore::Backing backing);
    // A batch of writes was answered (or given up on by the keyring thread).
    void writesAnswered(quint64 batch);
    // storageNote() changed, also where backing() stayed.
    void storageNoteChanged();

private slots:
    void keyringChanged();

private:
    class KeyringThread;
    struct Write {
        QString key;
        std::optional<QString> value;
    };
    enum class Outcome { done, locked, failed };

    void serviceFound();
    void serviceMissing();
    void ownerChanged();
    void load(bool mayUnlock);
    void loaded(quint64 sequence, Outcome outcome, std::map<QString, QString> values);
    void handOver(bool mayUnlock);
    void scheduleSend();
    quint64 send(std::vector<Write> writes, bool handOver, bool mayUnlock);
    // taken: how many of the writes, from the first, the keyring took; outcome: what stopped the rest.
    void sent(quint64 batch, Outcome outcome, std::size_t taken, const std::vector<Write>& writes, bool handOver,
              bool mayUnlock);
    void setBacking(Backing backing);
    void noteMayHaveChanged();
    // Every change the keyring has not taken is a removal: it still holds what the user removed.
    [[nodiscard]] bool onlyRemovalsUnsaved() const;
    [[nodiscard]] bool writesToKeyring() const;
    // Whether a removal of the key has nothing to remove: nothing of it is on its way to the keyring, and the
    // keyring is not known to hold it.
    [[nodiscard]] bool removalIsMoot(const QString& key) const;
    [[nodiscard]] bool isQueued(const QString& key) const;

    QDBusConnection m_bus;
    std::chrono::milliseconds m_bound;
    Backing m_backing = Backing::pending;
    std::shared_ptr<KeyringThread> m_thread;

    // What reads see.
    std::map<QString, QString> m_values;
    // Keys whose value in m_values the keyring has not confirmed yet: written before it answered, or refused
    // or not answered by it.
    std::set<QString> m_unsaved;
    // What the keyring holds, as last read or confirmed (a key not in it: none, or never read); m_uncertain:
    // keys whose last write failed without saying whether it took effect.
    std::map<QString, QString> m_stored;
    std::set<QString> m_uncertain;
    // The writes of this step may ask to unlock a locked keyring; m_outboxMayUnlock: one of those is queued.
    bool m_mayUnlock = false;
    bool m_outboxMayUnlock = false;
    bool m_loadMayUnlock = false;
    // Writes handed to the keyring thread and not answered yet, by key.
    std::map<QString, int> m_inFlight;
    std::vector<Write> m_outbox;
    bool m_sendScheduled = false;

    bool m_found = false;
    bool m_ownerAnswered = false;
    bool m_startFailed = false;
    bool m_loading = false;
    bool m_handingOver = false;
    quint64 m_loadSequence = 0;
    quint64 m_lastBatch = 0;
    quint64 m_answeredBatch = 0;
    std::set<quint64> m_refusedBatches;
    quint64 m_confirmedUpTo = 0;
    std::optional<QString> m_note;
    // A locked keyring took a write and is being read again: it is locked no more.
    bool m_tookWrite = false;
};

} // namespace quillora
