#pragma once

#include "cloud/CloudUser.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quillora {

// What the workspace reads of the account: who is signed in, if anyone. The application gives the view
// one over its account store.
class WorkspaceAccount : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // None while signed out.
    [[nodiscard]] virtual std::optional<CloudUser> user() const = 0;
    // Why the user was signed out when the service ended the session; none otherwise.
    [[nodiscard]] virtual std::optional<QString> signInAgainMessage() const { return std::nullopt; }
    virtual void dismissSignInAgainMessage() {}

signals:
    // After every change of user().
    void userChanged(const std::optional<quillora::CloudUser>& user);
    // After every change of signInAgainMessage().
    void signInAgainMessageChanged(const std::optional<QString>& message);
};

} // namespace quillora
