#pragma once

#include "workspace/WorkspaceAccount.h"

namespace quillora {

class CloudAccountStore;

// The workspace's view of the account store: its signed-in user, and why the service signed it out.
class CloudWorkspaceAccount final : public WorkspaceAccount {
    Q_OBJECT
public:
    // The store must outlive this object.
    explicit CloudWorkspaceAccount(CloudAccountStore& store, QObject* parent = nullptr);

    [[nodiscard]] std::optional<CloudUser> user() const override;
    [[nodiscard]] std::optional<QString> signInAgainMessage() const override;
    void dismissSignInAgainMessage() override;

private:
    CloudAccountStore& m_store;
};

} // namespace quillora
