#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace quillora {

// Which windowing platform the application runs on, decided before the application object exists.
//
// The reader floats above other applications, on every desktop, and answers a system-wide key: X11 window
// semantics that a native Wayland client does not have. Where an X server is reachable (an X11 session, or
// XWayland in a Wayland session) the application therefore runs on xcb, unless the user chose a platform.
class SessionPlatform {
public:
    SessionPlatform() = delete;

    // The platform to ask for: "xcb" when `display` (DISPLAY) names an X server and the user chose none,
    // neither through `qpaPlatform` (QT_QPA_PLATFORM) nor with a -platform argument; otherwise none, and
    // Qt picks as it always does.
    [[nodiscard]] static std::optional<QByteArray>
    platformToRequest(const QByteArray& qpaPlatform, const QByteArray& display, const QList<QByteArray>& arguments);

    // The process's arguments with "-platform xcb" added when the environment calls for it. An argument
    // rather than QT_QPA_PLATFORM, so that programs the application starts (a browser for sign-in) keep the
    // session's own platform. The returned strings must outlive the application object.
    [[nodiscard]] static QList<QByteArray> applicationArguments(int argc, char** argv);
};

} // namespace quillora
