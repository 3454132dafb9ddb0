#include "platform/DesktopBrowserSession.h"

#include "platform/SingleInstanceChannel.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace quillora {

DesktopBrowserSession::DesktopBrowserSession(QUrl startURL, QString callbackScheme, Completion completion,
                                             SingleInstanceChannel* channel, URLOpener openURL)
    : m_startURL(std::move(startURL))
    , m_callbackScheme(std::move(callbackScheme))
    , m_completion(std::move(completion))
    , m_channel(channel)
    , m_openURL(openURL ? std::move(openURL)
                        : URLOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); })) {}

DesktopBrowserSession::~DesktopBrowserSession() = default;

NativeBrowserSession::Factory DesktopBrowserSession::factory(SingleInstanceChannel* channel, URLOpener openURL) {
    return [channel = QPointer<SingleInstanceChannel>(channel),
            openURL = std::move(openURL)](const QUrl& startURL, const QString& callbackScheme, Completion completion) {
        return std::make_shared<DesktopBrowserSession>(startURL, callbackScheme, std::move(completion), channel.data(),
                                                       openURL);
    };
}

bool DesktopBrowserSession::start() {
    if (m_state != State::idle) {
        return false;
    }
    m_state = State::finished;
    // Without a listening channel the callback would go to nobody and the sign-in would wait forever.
    if (!m_channel || !m_channel->isListening()) {
        return false;
    }
    connect(m_channel, &SingleInstanceChannel::callbackReceived, this, &DesktopBrowserSession::receive);
    if (!m_openURL(m_startURL)) {
        disconnect(m_channel, nullptr, this, nullptr);
        return false;
    }
    m_state = State::waiting;
    return true;
}

void DesktopBrowserSession::cancel() {
    if (m_state == State::waiting) {
        finish(std::nullopt, std::make_exception_ptr(CanceledLoginError()));
        return;
    }
    m_state = State::finished;
}

void DesktopBrowserSession::receive(const QString& callbackURL) {
    // The scheme in any letter case, as the desktop dispatches it: the sign-in refuses all but the exact
    // callback, where a mismatch ends the attempt instead of leaving it waiting.
    if (m_state != State::waiting ||
        !callbackURL.startsWith(m_callbackScheme + QLatin1Char(':'), Qt::CaseInsensitive)) {
        return;
    }
    finish(callbackURL, nullptr);
}

void DesktopBrowserSession::finish(std::optional<QString> callbackURL, std::exception_ptr error) {
    m_state = State::finished;
    if (m_channel) {
        disconnect(m_channel, nullptr, this, nullptr);
    }
    // Delivered from the event loop, as a system session would: the owner may drop this session in the
    // completion, which must not happen inside one of the session's own calls. A session dropped before
    // then delivers nothing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [session = QPointer<DesktopBrowserSession>(this), completion = m_completion,
         callbackURL = std::move(callbackURL), error = std::move(error)] {
            if (session && completion) {
                completion(callbackURL, error);
            }
        },
        Qt::QueuedConnection);
}

} // namespace quillora
