/*
 * Keeps text values in a map; the reads and writes lock one mutex for their whole body, so a
 * reader sees another thread's change complete or not at all.
 */
#include "cloud/MemorySecretStore.h"

namespace quillora {

MemorySecretStore::MemorySecretStore(Values initial)
    : m_values(std::move(initial)) {}

std::optional<QString> MemorySecretStore::string(const QString& key) const {
    const QMutexLocker locker(&m_lock);
    const auto it = m_values.find(key);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool MemorySecretStore::setString(const std::optional<QString>& value, const QString& key) {
    const QMutexLocker locker(&m_lock);
    if (value) {
        m_values[key] = *value;
    } else {
        // Erasing an absent key does nothing, so clearing a key twice still reports true.
        m_values.erase(key);
    }
    return true;
}

void MemorySecretStore::removeAll(const QString& prefix) {
    const QMutexLocker locker(&m_lock);
    // The lambda borrows the prefix by reference, which is enough because erase_if finishes before
    // the call returns.
    std::erase_if(m_values, [&prefix](const auto& entry) { return entry.first.startsWith(prefix); });
}

MemorySecretStore::Values MemorySecretStore::allValues() const {
    const QMutexLocker locker(&m_lock);
    return m_values;
}

} // namespace quillora
