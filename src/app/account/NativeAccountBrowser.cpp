/*
 * Runs a browser sign-in as a coroutine that sleeps until the session's callback or a cancel wakes
 * it. authenticate gives the attempt a fresh ID; runAttempt then gets the start URL, opens a
 * session and waits on a Continuation, which complete fills before the callback is checked and
 * exchanged. The ID ties these steps together: an answer carrying an old ID is dropped, and an
 * attempt that wakes to find its ID gone ends as cancelled. The object can be destroyed during a
 * wait, so the coroutines test a QPointer before they touch members.
 */
#include "account/NativeAccountBrowser.h"

#include "cloud/CloudServiceDefaults.h"
#include "cloud/NativeOAuthProof.h"
#include "platform/DesktopBrowserSession.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <coroutine>
#include <utility>
#include <variant>

namespace quillora {

// The one-shot hand-over from complete() to the waiting attempt. Shared with the attempt's coroutine
// frame, so a resumption posted before the browser went away still finds it.
struct NativeAccountBrowser::Continuation {
    using Result = std::variant<QString, std::exception_ptr>;

    std::optional<Result> result;
    std::coroutine_handle<> waiter;

    // Result and waiter may come in either order. If start() fails, the result is stored before
    // the attempt waits, and await_ready then skips the suspension; otherwise the stored handle is
    // posted. The first result wins, so a later one changes nothing.
    void resume(Result value) {
        if (result) {
            return;
        }
        result = std::move(value);
        if (!waiter) {
            return;
        }
        // The attempt goes on from the event loop, never inside the call that completed it: cancel() and
        // the session's own calls finish first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle = std::exchange(waiter, {})] { handle.resume(); },
            Qt::QueuedConnection);
    }
};

class NativeAccountBrowser::ContinuationAwaiter {
public:
    explicit ContinuationAwaiter(std::shared_ptr<Continuation> continuation)
        : m_continuation(std::move(continuation)) {}

    [[nodiscard]] bool await_ready() const noexcept { return m_continuation->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_continuation->waiter = handle; }
    QString await_resume() const {
        const auto& result = *m_continuation->result;
        if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
            std::rethrow_exception(*error);
        }
        return std::get<QString>(result);
    }

private:
    std::shared_ptr<Continuation> m_continuation;
};

NativeAccountBrowser::SignInError::SignInError(Case failureCase)
    : UserError(sentence(failureCase).toStdString())
    , m_case(failureCase) {}

// Static because the constructor needs the text for its base class before the object exists. With
// no default label, a compiler can warn when a new Case lacks a sentence.
QString NativeAccountBrowser::SignInError::sentence(Case failureCase) {
    switch (failureCase) {
    case Case::busy:
        return QStringLiteral("A sign-in window is already open.");
    case Case::randomUnavailable:
        return QStringLiteral("Secure sign-in could not start. Please try again.");
    case Case::couldNotStart:
        return QStringLiteral("The system browser could not open sign-in.");
    case Case::invalidCallback:
        return QStringLiteral("The sign-in response could not be verified. Please try again.");
    case Case::cancelled:
        return QStringLiteral("Sign-in was cancelled.");
    }
    return {};
}

NativeAccountBrowser::NativeAccountBrowser(SingleInstanceChannel* channel, QObject* parent)
    : NativeAccountBrowser(DesktopBrowserSession::factory(channel), parent) {}

NativeAccountBrowser::NativeAccountBrowser(NativeBrowserSession::Factory makeSession, QObject* parent)
    : QObject(parent)
    , m_makeSession(std::move(makeSession)) {}

NativeAccountBrowser::~NativeAccountBrowser() {
    // The resumption is posted to the application object, so it outlives this one: a waiting
    // attempt wakes with the cancelled error, finds self null and skips finishAttempt.
    cancel();
}

QCoro::Task<void> NativeAccountBrowser::authenticate(MakeURL makeURL, Exchange exchange) {
    // Tests the flag and not m_attemptID: cancel() clears the ID at once, while the flag stays set
    // until the old attempt has unwound, so a new one in that gap is refused as busy.
    if (m_isAuthenticating) {
        throw SignInError(SignInError::Case::busy);
    }
    const QUuid attempt = QUuid::createUuid();
    m_attemptID = attempt;
    setIsAuthenticating(true);

    // The browser may be gone when the attempt resumes; then the attempt ends as cancelled.
    const QPointer<NativeAccountBrowser> self(this);
    std::exception_ptr failure;
    try {
        co_await runAttempt(self, attempt, std::move(makeURL), std::move(exchange));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->finishAttempt(attempt);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> NativeAccountBrowser::runAttempt(QPointer<NativeAccountBrowser> self, QUuid attempt, MakeURL makeURL,
                                                   Exchange exchange) {
    using Case = SignInError::Case;
    const QString verifier = NativeOAuthProof::randomValue();
    const QString state = NativeOAuthProof::randomValue();
    const QString challenge = NativeOAuthProof::challenge(verifier);

    const QUrl startURL = co_await makeURL(challenge, state);
    // self goes first, because m_attemptID belongs to an object that may be gone. An empty ID,
    // left by cancel(), also differs from attempt.
    if (!self || m_attemptID != attempt) {
        throw SignInError(Case::cancelled);
    }
    // The rule of the service's address: https, or http to a service on this computer.
    if (!CloudServiceDefaults::isSafeBaseURL(startURL)) {
        throw SignInError(Case::invalidCallback);
    }

    const auto continuation = std::make_shared<Continuation>();
    // Published before start(), since complete() drops an answer that finds no continuation.
    m_continuation = continuation;
    {
        // The block drops the local reference before the wait; until then it keeps the session
        // alive even if complete() empties m_session during start().
        auto session = m_makeSession(startURL, kCallbackScheme,
                                     [browser = QPointer<NativeAccountBrowser>(this),
                                      attempt](std::optional<QString> url, std::exception_ptr error) {
                                         if (browser) {
                                             browser->complete(attempt, std::move(url), std::move(error));
                                         }
                                     });
        if (session) {
            session->setPresentationContextProvider(this);
            // Share the browser's existing cookies and sign-ins.
            session->setPrefersEphemeralWebBrowserSession(false);
            m_session = session;
        }
        if (!session || !session->start()) {
            complete(attempt, std::nullopt, std::make_exception_ptr(SignInError(Case::couldNotStart)));
        }
    }
    const QString callbackURL = co_await ContinuationAwaiter(continuation);
    // Needed even with a callback in hand: if cancel() runs after the resumption is posted but
    // before it is delivered, the result is still the URL but the ID is gone.
    if (!self || m_attemptID != attempt) {
        throw SignInError(Case::cancelled);
    }

    // Checked as the text that arrived: a URL parser's normal form would let a different letter case, an
    // empty port or an encoded path pass as the callback.
    const QString code = NativeOAuthProof::code(callbackURL, state);
    co_await exchange(code, verifier);
}

void NativeAccountBrowser::complete(QUuid attempt, std::optional<QString> url, std::exception_ptr error) {
    if (!m_attemptID || *m_attemptID != attempt || !m_continuation) {
        return;
    }
    const auto continuation = std::exchange(m_continuation, {});
    // Kept until this call returns: the session may be the caller.
    const auto session = std::exchange(m_session, {});
    // A URL wins over an error; a call with neither ends as invalidCallback.
    if (url) {
        continuation->resume(std::move(*url));
        return;
    }
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const NativeBrowserSession::CanceledLoginError&) {
            continuation->resume(std::make_exception_ptr(SignInError(SignInError::Case::cancelled)));
        } catch (...) {
            continuation->resume(error);
        }
        return;
    }
    continuation->resume(std::make_exception_ptr(SignInError(SignInError::Case::invalidCallback)));
}

void NativeAccountBrowser::cancel() {
    // Copied first because complete() empties m_session. While the start URL is still awaited
    // there is no continuation, and clearing the ID alone ends the attempt.
    const auto session = m_session;
    if (m_attemptID) {
        complete(*m_attemptID, std::nullopt, std::make_exception_ptr(SignInError(SignInError::Case::cancelled)));
    }
    m_attemptID.reset();
    // Comes after the ID is cleared, so whatever the session reports while cancelling no longer
    // matches.
    if (session) {
        session->cancel();
    }
}

void NativeAccountBrowser::finishAttempt(QUuid attempt) {
    // cancel() may have cleared the ID already; the flag is cleared either way, which lets the
    // next attempt in.
    if (m_attemptID == attempt) {
        m_attemptID.reset();
    }
    setIsAuthenticating(false);
}

void NativeAccountBrowser::setIsAuthenticating(bool isAuthenticating) {
    m_isAuthenticating = isAuthenticating;
    emit isAuthenticatingChanged(isAuthenticating);
}

QWidget* NativeAccountBrowser::presentationAnchor(NativeBrowserSession& /*session*/) {
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    const auto windows = QApplication::topLevelWidgets();
    // A visible main window beats other visible windows, even one listed earlier.
    for (QWidget* window : windows) {
        if (window->isVisible() && qobject_cast<QMainWindow*>(window)) {
            return window;
        }
    }
    for (QWidget* window : windows) {
        if (window->isVisible() && window->isWindow()) {
            return window;
        }
    }
    // Kept as a member because the caller gets a bare pointer; made once and reused.
    if (!m_fallbackAnchor) {
        m_fallbackAnchor = std::make_unique<QWidget>();
    }
    return m_fallbackAnchor.get();
}

} // namespace quillora
