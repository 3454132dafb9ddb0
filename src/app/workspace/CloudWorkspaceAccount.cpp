/*
 * Forwards each call to the account store and relays its two change signals as its own, keeping no
 * copy of the user or the message, so the getters answer with whatever the store reports at that
 * moment.
 */
#include "workspace/CloudWorkspaceAccount.h"

#include "cloud/CloudAccountStore.h"

namespace quillora {

CloudWorkspaceAccount::CloudWorkspaceAccount(CloudAccountStore& store, QObject* parent)
    : WorkspaceAccount(parent)
    , m_store(store) {
    connect(&store, &CloudAccountStore::userChanged, this, &WorkspaceAccount::userChanged);
    connect(&store, &CloudAccountStore::signInAgainMessageChanged, this, &WorkspaceAccount::signInAgainMessageChanged);
}

std::optional<CloudUser> CloudWorkspaceAccount::user() const {
    return m_store.user();
}

std::optional<QString> CloudWorkspaceAccount::signInAgainMessage() const {
    return m_store.signInAgainMessage();
}

void CloudWorkspaceAccount::dismissSignInAgainMessage() {
    m_store.dismissSignInAgainMessage();
}

} // namespace quillora
