#pragma once

#include "cloud/CloudUser.h"

#include <QObject>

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

signals:
    // After every change of user().
    void userChanged(const std::optional<quillora::CloudUser>& user);
};

} // namespace quillora
