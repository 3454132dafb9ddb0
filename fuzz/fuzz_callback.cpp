// The sign-in's callback check: any text ends in a code or a refusal, and a code comes only from the exact
// callback form with the attempt's state.
#include "FuzzCheck.h"

#include "cloud/NativeOAuthProof.h"

#include <QString>
#include <QUrl>

#include <cstdint>

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QString& state : {QStringLiteral("S1"), QString()}) {
        try {
            const QString code = NativeOAuthProof::code(text, state);
            fuzz::require(!state.isEmpty(), "an empty expected state refuses every callback");
            fuzz::require(text.startsWith(QStringLiteral("raveririruvivaz://auth/callback?")),
                          "a code comes only from the exact callback");
            fuzz::require(!text.contains(QLatin1Char('#')), "a callback with a fragment is refused");
            fuzz::require(QUrl(text, QUrl::StrictMode).isValid(), "a callback that gives a code is a URL");
            fuzz::require(!code.isEmpty(), "a code is never empty");
        } catch (const NativeOAuthProof::Failure&) {
        }
    }
    return 0;
}
