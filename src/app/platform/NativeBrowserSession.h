#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quillora {

class NativeBrowserSession;

// Supplies the window a browser session is shown from.
class NativePresentationContextProviding {
public:
    virtual ~NativePresentationContextProviding() = default;
    [[nodiscard]] virtual QWidget* presentationAnchor(NativeBrowserSession& session) = 0;
};

// One web-authentication session: shows the sign-in page and reports the callback URL (or an error)
// through the completion given when it was built. Shared by its owner and the attempt that started it.
class NativeBrowserSession {
public:
    // The login was cancelled, in the browser or through cancel(). Not shown to anyone: the sign-in turns
    // it into its own cancelled error.
    class CanceledLoginError : public std::exception {
    public:
        [[nodiscard]] const char* what() const noexcept override { return "The login was cancelled."; }
    };

    // Runs on the main thread, at most once per session. The callback URL is the text that arrived, so the
    // sign-in's check sees exactly what the browser sent.
    using Completion = std::function<void(std::optional<QString> callbackURL, std::exception_ptr error)>;
    using Factory = std::function<std::shared_ptr<NativeBrowserSession>(
        const QUrl& startURL, const QString& callbackScheme, Completion completion)>;

    virtual ~NativeBrowserSession() = default;

    // Not owned.
    [[nodiscard]] virtual NativePresentationContextProviding* presentationContextProvider() const = 0;
    virtual void setPresentationContextProvider(NativePresentationContextProviding* provider) = 0;
    [[nodiscard]] virtual bool prefersEphemeralWebBrowserSession() const = 0;
    virtual void setPrefersEphemeralWebBrowserSession(bool prefersEphemeral) = 0;
    // True when the session started.
    [[nodiscard]] virtual bool start() = 0;
    virtual void cancel() = 0;
};

} // namespace quillora
