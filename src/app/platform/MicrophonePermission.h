#pragma once

#include <QCoro/QCoroTask>

namespace quillora {

// Whether the process may use the microphone. Kept behind this seam so a platform with a permission
// prompt can plug in, and tests can answer for the user.
class MicrophonePermission {
public:
    enum class Status { notDetermined, restricted, denied, authorized };

    virtual ~MicrophonePermission() = default;
    [[nodiscard]] virtual Status status() const = 0;
    // Asks the user; true when access was granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
};

// Linux desktops have no microphone permission to ask for: access is always authorized.
class AuthorizedMicrophonePermission final : public MicrophonePermission {
public:
    [[nodiscard]] Status status() const override { return Status::authorized; }
    QCoro::Task<bool> requestAccess() override { co_return true; }
};

} // namespace quillora
