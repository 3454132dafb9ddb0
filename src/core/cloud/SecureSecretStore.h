#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace quillora {

// Text secrets by text key. A failed read reads as no value; a write says whether it took effect, so that a
// sign-in whose tokens could not be kept (a locked keyring, a refused unlock) is not taken for a success.
class SecureSecretStore {
public:
    virtual ~SecureSecretStore() = default;

    [[nodiscard]] virtual std::optional<QString> string(const QString& key) const = 0;
    // With a value the key holds exactly that value afterwards; with none the key is removed. False when the
    // store refused or failed the write.
    virtual bool setString(const std::optional<QString>& value, const QString& key) = 0;
    // Removes every key of this store that begins with the prefix (exact, case-sensitive).
    virtual void removeAll(const QString& prefix) = 0;
    // Whether every write made so far has reached where it is kept. A store that writes behind its own
    // copy (a keyring answered from another thread) answers when those writes have ended; others at once.
    virtual QCoro::Task<bool> confirmWrites() { co_return true; }
    // The writes of the current step come from the user's own act (signing in or out): a store that asks to be
    // unlocked may ask for them, once. Others never ask.
    virtual void allowUnlock() {}
};

} // namespace quillora
