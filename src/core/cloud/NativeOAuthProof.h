#pragma once

#include "UserError.h"

#include <QString>

namespace quillora {

// The PKCE proof of the browser sign-in (RFC 7636, method S256) and the strict check of the callback URL.
class NativeOAuthProof {
public:
    // Why a sign-in could not start or its callback was refused; what() is the user sentence.
    class Failure : public UserError {
    public:
        enum class Case { randomUnavailable, invalidCallback, cancelled, alreadyLinked, providerUnavailable };

        explicit Failure(Case failureCase);
        [[nodiscard]] Case failureCase() const { return m_case; }
        [[nodiscard]] static QString sentence(Case failureCase);

        friend bool operator==(const Failure& lhs, const Failure& rhs) { return lhs.m_case == rhs.m_case; }

    private:
        Case m_case;
    };

    static inline const QString kCallbackScheme = QStringLiteral("raveririruvivaz");

    NativeOAuthProof() = delete;

    // 32 bytes of OS entropy as unpadded URL-safe Base64: 43 characters. Used for the verifier and state.
    [[nodiscard]] static QString randomValue();
    // The S256 code challenge of a verifier: unpadded URL-safe Base64 of its SHA-256, 43 characters.
    [[nodiscard]] static QString challenge(const QString& verifier);
    // The authorization code of a callback "raveririruvivaz://auth/callback?…" whose state is the expected
    // one. The URL is checked as the text it arrived in, so letter case, a port, user information or a
    // fragment all count. Throws Failure.
    [[nodiscard]] static QString code(const QString& callbackURL, const QString& expectedState);
};

} // namespace quillora
