#include "workspace/CloudWorkspaceAccount.h"

#include "cloud/CloudAccountStore.h"

namespace quillora {

CloudWorkspaceAccount::CloudWorkspaceAccount(CloudAccountStore& store, QObject* parent)
    : WorkspaceAccount(parent)
    , m_store(store) {
    connect(&store, &CloudAccountStore::userChanged, this, &WorkspaceAccount::userChanged);
}

std::optional<CloudUser> CloudWorkspaceAccount::user() const {
    return m_store.user();
}

} // namespace quillora
