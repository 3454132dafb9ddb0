#pragma once

#include "UserError.h"
#include "platform/NativeBrowserSession.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quillora {

class SingleInstanceChannel;

// Runs one browser sign-in attempt at a time with a PKCE proof: asks the caller for the service's start
// URL, shows it in a browser session, checks the callback against the attempt's state and hands the
// code and verifier to the caller's exchange. Serves sign-in and linking alike; main thread only.
class NativeAccountBrowser : public QObject, public NativePresentationContextProviding {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)

public:
    // Why a sign-in attempt failed; what() is the user sentence.
    class SignInError : public UserError {
    public:
        enum class Case { busy, randomUnavailable, couldNotStart, invalidCallback, cancelled };

        explicit SignInError(Case failureCase);
        [[nodiscard]] Case failureCase() const { return m_case; }
        [[nodiscard]] static QString sentence(Case failureCase);

        friend bool operator==(const SignInError& lhs, const SignInError& rhs) { return lhs.m_case == rhs.m_case; }

    private:
        Case m_case;
    };

    // (code challenge, state) → the service's start URL.
    using MakeURL = std::function<QCoro::Task<QUrl>(QString codeChallenge, QString state)>;
    // (authorization code, code verifier) → the token exchange.
    using Exchange = std::function<QCoro::Task<void>(QString code, QString codeVerifier)>;

    static inline const QString kCallbackScheme = QStringLiteral("raveririruvivaz");

    // Desktop browser sessions whose callbacks arrive through the channel.
    explicit NativeAccountBrowser(SingleInstanceChannel* channel, QObject* parent = nullptr);
    explicit NativeAccountBrowser(NativeBrowserSession::Factory makeSession, QObject* parent = nullptr);
    // Ends a running attempt as cancelled.
    ~NativeAccountBrowser() override;

    // Runs one attempt; ends with the first failure met: SignInError, NativeOAuthProof::Failure, or the
    // error of makeURL, exchange or the session, unchanged.
    [[nodiscard]] QCoro::Task<void> authenticate(MakeURL makeURL, Exchange exchange);
    // Ends the running attempt as cancelled and cancels its session.
    void cancel();

    [[nodiscard]] bool isAuthenticating() const { return m_isAuthenticating; }

    // The active window; else a visible main window; else the first visible window; else an empty one.
    [[nodiscard]] QWidget* presentationAnchor(NativeBrowserSession& session) override;

signals:
    void isAuthenticatingChanged(bool isAuthenticating);

private:
    struct Continuation;
    class ContinuationAwaiter;

    QCoro::Task<void> runAttempt(QPointer<NativeAccountBrowser> self, QUuid attempt, MakeURL makeURL,
                                 Exchange exchange);
    void complete(QUuid attempt, std::optional<QString> url, std::exception_ptr error);
    void finishAttempt(QUuid attempt);
    void setIsAuthenticating(bool isAuthenticating);

    NativeBrowserSession::Factory m_makeSession;
    std::shared_ptr<NativeBrowserSession> m_session;
    std::optional<QUuid> m_attemptID;
    std::shared_ptr<Continuation> m_continuation;
    std::unique_ptr<QWidget> m_fallbackAnchor;
    bool m_isAuthenticating = false;
};

} // namespace quillora
