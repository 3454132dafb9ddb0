#pragma once

#include "platform/NativeBrowserSession.h"

#include <QObject>
#include <QPointer>

namespace quillora {

class SingleInstanceChannel;

// The sign-in session of the desktop: opens the start URL in the user's browser and completes when the
// application receives a URL with the callback scheme, which the single-instance channel delivers from
// the process the desktop starts for it. A system browser cannot be made ephemeral, so that preference
// is only kept.
class DesktopBrowserSession final : public QObject, public NativeBrowserSession {
    Q_OBJECT

public:
    // Opens a URL outside the application; true when it was handed over.
    using URLOpener = std::function<bool(const QUrl&)>;

    // openURL: QDesktopServices::openUrl when empty.
    DesktopBrowserSession(QUrl startURL, QString callbackScheme, Completion completion, SingleInstanceChannel* channel,
                          URLOpener openURL = {});
    ~DesktopBrowserSession() override;

    // Builds desktop sessions that listen on the channel.
    [[nodiscard]] static Factory factory(SingleInstanceChannel* channel, URLOpener openURL = {});

    [[nodiscard]] NativePresentationContextProviding* presentationContextProvider() const override {
        return m_presentationContextProvider;
    }
    void setPresentationContextProvider(NativePresentationContextProviding* provider) override {
        m_presentationContextProvider = provider;
    }
    [[nodiscard]] bool prefersEphemeralWebBrowserSession() const override { return m_prefersEphemeral; }
    void setPrefersEphemeralWebBrowserSession(bool prefersEphemeral) override { m_prefersEphemeral = prefersEphemeral; }
    // False when the session ran before, when no callback can reach this process (the channel does not
    // listen) or when the browser could not be opened.
    [[nodiscard]] bool start() override;
    // A waiting session completes with CanceledLoginError.
    void cancel() override;

private:
    enum class State { idle, waiting, finished };

    void receive(const QString& callbackURL);
    void finish(std::optional<QString> callbackURL, std::exception_ptr error);

    QUrl m_startURL;
    QString m_callbackScheme;
    Completion m_completion;
    QPointer<SingleInstanceChannel> m_channel;
    URLOpener m_openURL;
    NativePresentationContextProviding* m_presentationContextProvider = nullptr;
    bool m_prefersEphemeral = false;
    State m_state = State::idle;
};

} // namespace quillora
