/*
 * Stands in for the system browser in sign-in tests: it records what the code under test asks of
 * it and opens nothing. A session stays pending until the test calls its completion, with a
 * callback address or through closeWindow with a cancellation error. The completion must be set
 * before either.
 */
#pragma once

#include "account/NativeAccountBrowser.h"

#include <QUrl>
#include <QUrlQuery>

#include <exception>
#include <optional>

namespace quillora::test {

// A browser session the test completes by hand.
class FakeBrowserSession final : public NativeBrowserSession {
public:
    QUrl startURL;
    QString callbackScheme;
    Completion completion;
    NativePresentationContextProviding* provider = nullptr;
    bool ephemeral = true;
    bool startResult = true;
    int starts = 0;
    int cancels = 0;

    [[nodiscard]] NativePresentationContextProviding* presentationContextProvider() const override { return provider; }
    void setPresentationContextProvider(NativePresentationContextProviding* value) override { provider = value; }
    [[nodiscard]] bool prefersEphemeralWebBrowserSession() const override { return ephemeral; }
    void setPrefersEphemeralWebBrowserSession(bool value) override { ephemeral = value; }
    bool start() override {
        // Counted before the answer, so a start refused through startResult still shows up in
        // starts.
        ++starts;
        return startResult;
    }
    // Only counts; the completion is not called, so the caller has to end its attempt itself.
    void cancel() override { ++cancels; }

    [[nodiscard]] QString query(const QString& name) const { return QUrlQuery(startURL).queryItemValue(name); }
    // The user closing the browser window.
    void closeWindow() { completion(std::nullopt, std::make_exception_ptr(CanceledLoginError())); }
};

} // namespace quillora::test
