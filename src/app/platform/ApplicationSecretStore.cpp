#include "platform/ApplicationSecretStore.h"

#include "platform/SecretServiceStore.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcSecrets, "org.quillora.rivuder.keyring")

// Longer than any bus's activation time-out: the bus, not this call, decides when a start has failed.
constexpr int kStartTimeoutMs = 5 * 60 * 1000;

} // namespace

// One thread that makes every Secret Service call in turn. A call that hangs holds up only the calls after it;
// the store's answers arrive on the GUI thread through the event loop, and none once the store is gone. The
// thread ends after its current call when the store goes: it is detached, never waited for.
class ApplicationSecretStore::KeyringThread {
public:
    // Runs on the keyring thread; returns what then runs on the GUI thread.
    using Job = std::function<std::function<void()>()>;

    explicit KeyringThread(QObject* receiver)
        : m_shared(std::make_shared<Shared>()) {
        m_shared->receiver = receiver;
        std::thread([shared = m_shared] { run(shared); }).detach();
    }
    ~KeyringThread() {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
        m_shared->jobs.clear();
        m_shared->wake.notify_all();
    }
    KeyringThread(const KeyringThread&) = delete;
    KeyringThread& operator=(const KeyringThread&) = delete;

    void post(Job job) {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->jobs.push_back(std::move(job));
        m_shared->wake.notify_all();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        QObject* receiver = nullptr;
    };

    static void run(const std::shared_ptr<Shared>& shared) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->receiver == nullptr || !shared->jobs.empty(); });
                if (shared->receiver == nullptr) {
                    return;
                }
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            }
            std::function<void()> answer = job();
            const std::lock_guard lock(shared->mutex);
            // Under the lock: the store cannot be destroyed between the check and the post, and a posted
            // answer is dropped with it.
            if (shared->receiver == nullptr) {
                return;
            }
            QMetaObject::invokeMethod(shared->receiver, std::move(answer), Qt::QueuedConnection);
        }
    }

    std::shared_ptr<Shared> m_shared;
};

ApplicationSecretStore::ApplicationSecretStore(std::optional<QDBusConnection> bus, QObject* parent,
                                               std::chrono::milliseconds answerBound)
    : QObject(parent)
    , m_bus(bus ? *bus : QDBusConnection::sessionBus())
    , m_bound(answerBound) {
    if (!m_bus.isConnected()) {
        // No session bus: libsecret would fail at once as well. Announced through the event loop, like every
        // other outcome, so that whoever made the store can listen first.
        QTimer::singleShot(0, this, [this] {
            qCWarning(lcSecrets) << "No Secret Service answers: sign-in is kept in memory for this run only";
            setBacking(Backing::memory);
        });
        return;
    }
    // A keyring that takes its name later (started by the session, or restarted under a new unique name) is
    // asked then.
    auto* watcher = new QDBusServiceWatcher(kSecretServiceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (!newOwner.isEmpty()) {
                    ownerChanged();
                }
            });
    // Unlocking a collection is announced as its change.
    m_bus.connect(kSecretServiceName, QStringLiteral("/org/freedesktop/secrets"),
                  QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("CollectionChanged"), this,
                  SLOT(keyringChanged()));

    // A Secret Service is there when its name has an owner (a password manager, a keyring the session started)
    // or when the bus can start it. Both are asked; neither answer is waited for on the GUI thread.
    QDBusMessage owner =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    owner << kSecretServiceName;
    auto* ownerCall = new QDBusPendingCallWatcher(m_bus.asyncCall(owner), this);
    connect(ownerCall, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (!reply.isError() && reply.value()) {
            serviceFound();
            return;
        }
        m_ownerAnswered = true;
        serviceMissing();
    });
    // StartServiceByName answers at once when the service runs or cannot be started at all, and otherwise when
    // the started service has taken its name or the bus gave up on it.
    QDBusMessage start =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    start << kSecretServiceName << 0U;
    auto* startCall = new QDBusPendingCallWatcher(m_bus.asyncCall(start, kStartTimeoutMs), this);
    connect(startCall, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (!call->isError()) {
            serviceFound();
            return;
        }
        m_startFailed = true;
        serviceMissing();
    });
    QTimer::singleShot(m_bound, this, [this] {
        if (m_backing == Backing::pending) {
            qCWarning(lcSecrets) << "The Secret Service has not answered yet: sign-in is kept in memory meanwhile";
            setBacking(Backing::unanswered);
        }
    });
}

ApplicationSecretStore::~ApplicationSecretStore() = default;

std::optional<QString> ApplicationSecretStore::storageNote() const {
    switch (m_backing) {
    case Backing::memory:
        return kMemoryOnlyNote;
    case Backing::unanswered:
        return kUnansweredNote;
    case Backing::locked:
    case Backing::keyring:
        // A sign-out the locked keyring refused: the sign-in it holds comes back at the next start until the
        // keyring takes the removal.
        if (onlyRemovalsUnsaved()) {
            return kLockedSignedOutNote;
        }
        // Keyring, or a locked one that has just taken a write and is read again.
        if (m_backing == Backing::keyring || m_tookWrite) {
            break;
        }
        // With unsaved writes it is the sign-in in use that waits, not a saved one.
        return m_unsaved.empty() ? kLockedNote : kLockedUnsavedNote;
    case Backing::pending:
        break;
    }
    return std::nullopt;
}

bool ApplicationSecretStore::onlyRemovalsUnsaved() const {
    return !m_unsaved.empty() && std::none_of(m_unsaved.cbegin(), m_unsaved.cend(),
                                              [this](const QString& key) { return m_values.contains(key); });
}

void ApplicationSecretStore::noteMayHaveChanged() {
    std::optional<QString> note = storageNote();
    if (note != m_note) {
        m_note = std::move(note);
        emit storageNoteChanged();
    }
}

void ApplicationSecretStore::serviceFound() {
    if (m_found) {
        return;
    }
    m_found = true;
    // Launching is the user's act: a locked keyring may ask once.
    load(true);
}

void ApplicationSecretStore::serviceMissing() {
    if (m_found || !m_ownerAnswered || !m_startFailed) {
        return;
    }
    if (m_backing == Backing::pending || m_backing == Backing::unanswered) {
        qCWarning(lcSecrets) << "No Secret Service answers: sign-in is kept in memory for this run only";
        setBacking(Backing::memory);
    }
}

void ApplicationSecretStore::ownerChanged() {
    // libsecret's shared connection still speaks to the owner it first met; the next call must not.
    if (m_thread) {
        m_thread->post([]() -> std::function<void()> {
            SecretServiceStore::reconnect();
            return [] {
            };
        });
    }
    // Only the launch's own read may ask to unlock; a keyring that appears later waits for the user.
    const bool atLaunch = m_backing == Backing::pending && !m_found;
    m_found = true;
    // A read still asked of the former owner is answered by nobody that matters.
    m_loading = false;
    load(atLaunch);
}

void ApplicationSecretStore::allowUnlock() {
    // For the writes of this step only.
    m_mayUnlock = true;
    QTimer::singleShot(0, this, [this] { m_mayUnlock = false; });
}

void ApplicationSecretStore::retry() {
    if (!m_found) {
        return;
    }
    if (m_backing == Backing::unanswered || (m_backing == Backing::locked && m_unsaved.empty())) {
        load(true);
    } else if ((m_backing == Backing::locked || m_backing == Backing::keyring) && !m_unsaved.empty()) {
        // What the keyring has not taken: its write asks a locked keyring to unlock, once.
        handOver(true);
    }
}

void ApplicationSecretStore::keyringChanged() {
    // A collection was unlocked, or the keyring answers again after a stall.
    if (m_backing == Backing::locked || m_backing == Backing::unanswered) {
        load(false);
    } else if (m_backing == Backing::keyring && !m_unsaved.empty()) {
        // A collection was unlocked (or changed): what it refused is offered again, without asking.
        handOver(false);
    }
}

void ApplicationSecretStore::load(bool mayUnlock) {
    if (m_loading) {
        return;
    }
    m_loading = true;
    m_loadMayUnlock = mayUnlock;
    const quint64 sequence = ++m_loadSequence;
    if (!m_thread) {
        m_thread = std::make_shared<KeyringThread>(this);
    }
    m_thread->post([this, sequence, mayUnlock]() -> std::function<void()> {
        const SecretServiceStore::Read read = SecretServiceStore().readAll(mayUnlock);
        const Outcome outcome = read.outcome == SecretServiceStore::Outcome::done     ? Outcome::done
                                : read.outcome == SecretServiceStore::Outcome::locked ? Outcome::locked
                                                                                      : Outcome::failed;
        return [this, sequence, outcome, values = read.values] {
            loaded(sequence, outcome, values);
        };
    });
    QTimer::singleShot(m_bound, this, [this, sequence] {
        // Still asked: a late answer is taken when it comes.
        if (m_loading && m_loadSequence == sequence &&
            (m_backing == Backing::pending || m_backing == Backing::keyring)) {
            qCWarning(lcSecrets) << "The Secret Service does not answer: sign-in is kept in memory meanwhile";
            setBacking(Backing::unanswered);
        }
    });
}

void ApplicationSecretStore::loaded(quint64 sequence, Outcome outcome, std::map<QString, QString> values) {
    if (sequence != m_loadSequence) {
        return;
    }
    m_loading = false;
    m_tookWrite = false;
    if (outcome == Outcome::locked) {
        setBacking(Backing::locked);
        return;
    }
    if (outcome == Outcome::failed) {
        setBacking(Backing::unanswered);
        return;
    }
    m_stored = values;
    std::erase_if(m_uncertain, [this](const QString& key) { return !isQueued(key); });
    // What the keyring has not confirmed, or what is on its way to it, wins over what it held.
    std::set<QString> newer = m_unsaved;
    for (const auto& [key, count] : m_inFlight) {
        newer.insert(key);
    }
    for (const Write& write : m_outbox) {
        newer.insert(write.key);
    }
    for (const QString& key : newer) {
        const auto kept = m_values.find(key);
        if (kept != m_values.end()) {
            values[key] = kept->second;
        } else {
            values.erase(key);
        }
    }
    m_values = std::move(values);
    // An unsaved value the keyring holds already needs no write.
    std::erase_if(m_unsaved, [this](const QString& key) {
        if (isQueued(key)) {
            return false;
        }
        const auto now = m_values.find(key);
        const auto stored = m_stored.find(key);
        return now == m_values.end() ? stored == m_stored.end()
                                     : stored != m_stored.end() && stored->second == now->second;
    });
    if (m_unsaved.empty()) {
        setBacking(Backing::keyring);
    } else {
        handOver(m_loadMayUnlock);
    }
    noteMayHaveChanged();
}

bool ApplicationSecretStore::isQueued(const QString& key) const {
    return m_inFlight.contains(key) ||
           std::any_of(m_outbox.cbegin(), m_outbox.cend(), [&key](const Write& write) { return write.key == key; });
}

bool ApplicationSecretStore::removalIsMoot(const QString& key) const {
    // Not known to hold it: read without it, or never read at all (its items stayed locked), and then what it
    // holds is not this run's to remove.
    return !isQueued(key) && !m_uncertain.contains(key) && !m_stored.contains(key);
}

void ApplicationSecretStore::handOver(bool mayUnlock) {
    if (m_handingOver || m_unsaved.empty()) {
        return;
    }
    std::vector<Write> writes;
    for (const QString& key : m_unsaved) {
        const auto kept = m_values.find(key);
        writes.push_back({key, kept != m_values.end() ? std::optional<QString>(kept->second) : std::nullopt});
    }
    m_handingOver = true;
    send(std::move(writes), true, mayUnlock);
}

bool ApplicationSecretStore::writesToKeyring() const {
    // A locked keyring is written to only for the user's own act, which asks to unlock once.
    return m_backing == Backing::keyring || (m_backing == Backing::locked && m_mayUnlock);
}

std::optional<QString> ApplicationSecretStore::string(const QString& key) const {
    const auto value = m_values.find(key);
    return value != m_values.end() ? std::optional<QString>(value->second) : std::nullopt;
}

bool ApplicationSecretStore::setString(const std::optional<QString>& value, const QString& key) {
    if (value) {
        m_values[key] = *value;
    } else {
        m_values.erase(key);
    }
    if (!value && removalIsMoot(key)) {
        // Nothing of this key in the keyring to remove, or nothing this run may remove (locked items are read
        // again once unlocked): what was unsaved of it is dropped.
        m_unsaved.erase(key);
        noteMayHaveChanged();
        return true;
    }
    if (!writesToKeyring()) {
        m_unsaved.insert(key);
        noteMayHaveChanged();
        return true;
    }
    m_outbox.push_back({key, value});
    m_outboxMayUnlock = m_outboxMayUnlock || m_mayUnlock;
    scheduleSend();
    return true;
}

void ApplicationSecretStore::removeAll(const QString& prefix) {
    std::vector<QString> keys;
    for (const auto& [key, value] : m_values) {
        if (key.startsWith(prefix)) {
            keys.push_back(key);
        }
    }
    for (const QString& key : keys) {
        setString(std::nullopt, key);
    }
}

void ApplicationSecretStore::scheduleSend() {
    if (m_sendScheduled) {
        return;
    }
    m_sendScheduled = true;
    // The writes of one step go together, so that a refused unlock stops the rest of them.
    QTimer::singleShot(0, this, [this] {
        m_sendScheduled = false;
        if (!m_outbox.empty()) {
            send(std::exchange(m_outbox, {}), false, std::exchange(m_outboxMayUnlock, false));
        }
    });
}

quint64 ApplicationSecretStore::send(std::vector<Write> writes, bool handOver, bool mayUnlock) {
    const quint64 batch = ++m_lastBatch;
    for (const Write& write : writes) {
        ++m_inFlight[write.key];
    }
    if (!m_thread) {
        m_thread = std::make_shared<KeyringThread>(this);
    }
    m_thread->post([this, batch, writes = std::move(writes), handOver, mayUnlock]() -> std::function<void()> {
        SecretServiceStore keyring;
        Outcome outcome = Outcome::done;
        std::size_t taken = 0;
        for (const Write& write : writes) {
            const SecretServiceStore::Outcome one = keyring.write(write.value, write.key, mayUnlock);
            if (one != SecretServiceStore::Outcome::done) {
                // One refused unlock is enough: the rest is not offered to ask again.
                outcome = one == SecretServiceStore::Outcome::locked ? Outcome::locked : Outcome::failed;
                break;
            }
            ++taken;
        }
        return [this, batch, outcome, taken, writes, handOver, mayUnlock] {
            sent(batch, outcome, taken, writes, handOver, mayUnlock);
        };
    });
    return batch;
}

void ApplicationSecretStore::sent(quint64 batch, Outcome outcome, std::size_t taken, const std::vector<Write>& writes,
                                  bool handOver, bool mayUnlock) {
    m_answeredBatch = std::max(m_answeredBatch, batch);
    for (const Write& write : writes) {
        if (--m_inFlight[write.key] <= 0) {
            m_inFlight.erase(write.key);
        }
    }
    if (handOver) {
        m_handingOver = false;
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const Write& write = writes[i];
        const auto kept = m_values.find(write.key);
        const std::optional<QString> now = kept != m_values.end() ? std::optional<QString>(kept->second) : std::nullopt;
        if (i < taken) {
            if (write.value) {
                m_stored[write.key] = *write.value;
            } else {
                m_stored.erase(write.key);
            }
            m_uncertain.erase(write.key);
            // Confirmed unless written again since.
            if (now == write.value) {
                m_unsaved.erase(write.key);
            }
            continue;
        }
        // Kept until the keyring takes it. A write that failed without an answer may still take effect late.
        if (i == taken && outcome == Outcome::failed) {
            m_uncertain.insert(write.key);
        }
        if (!now && removalIsMoot(write.key)) {
            m_unsaved.erase(write.key);
        } else {
            m_unsaved.insert(write.key);
        }
    }
    if (outcome == Outcome::done) {
        if (m_backing == Backing::locked || m_backing == Backing::unanswered) {
            // The keyring took a write, so it is unlocked and answering now: what it holds is read again.
            m_tookWrite = true;
            load(false);
        } else if (handOver) {
            if (m_unsaved.empty()) {
                setBacking(Backing::keyring);
            } else {
                this->handOver(mayUnlock);
            }
        }
    } else {
        if (outcome == Outcome::locked) {
            m_refusedBatches.insert(batch);
            // A refused hand-over, or a write nobody asked to unlock for, waits for the keyring to be unlocked
            // or the user to act; a refused write of the user's own step is that step's failure, and the
            // keyring stays what it was.
            if (handOver || !mayUnlock || m_backing != Backing::keyring) {
                setBacking(Backing::locked);
            }
        } else {
            setBacking(Backing::unanswered);
        }
    }
    noteMayHaveChanged();
    emit writesAnswered(batch);
}

QCoro::Task<bool> ApplicationSecretStore::confirmWrites() {
    if (m_sendScheduled && !m_outbox.empty()) {
        send(std::exchange(m_outbox, {}), false, std::exchange(m_outboxMayUnlock, false));
    }
    const quint64 from = m_confirmedUpTo;
    const quint64 target = m_lastBatch;
    m_confirmedUpTo = std::max(m_confirmedUpTo, target);
    const QPointer<ApplicationSecretStore> self(this);
    const QDeadlineTimer deadline(m_bound);
    while (self && self->m_answeredBatch < target) {
        const auto answered = co_await qCoro(self.get(), &ApplicationSecretStore::writesAnswered,
                                             std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
        if (!answered && self && self->m_answeredBatch < target) {
            // Kept in memory and written once the keyring answers; the storage note says so.
            qCWarning(lcSecrets) << "The Secret Service did not answer a write in time";
            self->setBacking(Backing::unanswered);
            co_return true;
        }
    }
    co_return self && self->m_refusedBatches.upper_bound(from) == self->m_refusedBatches.upper_bound(target);
}

void ApplicationSecretStore::setBacking(Backing backing) {
    if (m_backing != backing) {
        m_backing = backing;
        m_tookWrite = false;
        emit backingChanged(m_backing);
    }
    noteMayHaveChanged();
}

} // namespace quillora
