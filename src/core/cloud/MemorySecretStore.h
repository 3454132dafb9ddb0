#pragma once

#include "cloud/SecureSecretStore.h"

#include <QMutex>

#include <map>

namespace quillora {

// Secrets kept in memory for the run only: used where no Secret Service answers, and by tests.
// Safe from any thread; every operation holds the lock for its whole work and calls nothing out.
class MemorySecretStore : public SecureSecretStore {
public:
    using Values = std::map<QString, QString>;

    explicit MemorySecretStore(Values initial = {});

    [[nodiscard]] std::optional<QString> string(const QString& key) const override;
    bool setString(const std::optional<QString>& value, const QString& key) override;
    void removeAll(const QString& prefix) override;

    // A copy of every value, taken under the lock.
    [[nodiscard]] Values allValues() const;

private:
    mutable QMutex m_lock;
    Values m_values;
};

} // namespace quillora
