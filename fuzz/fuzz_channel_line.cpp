// The line the single-instance channel reads from a peer: anything is taken as a callback URL or dropped,
// and what is taken is short printable text with the callback scheme, which the sign-in's check then
// judges as it arrived.
#include "FuzzCheck.h"

#include "cloud/NativeOAuthProof.h"
#include "platform/SingleInstanceChannel.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto line = SingleInstanceChannel::callbackLine(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!line) {
        return 0;
    }
    fuzz::require(line->size() == static_cast<qsizetype>(size), "a line is taken whole");
    fuzz::require(line->size() < SingleInstanceChannel::kMaximumMessageBytes, "a line is short");
    fuzz::require(std::all_of(line->cbegin(), line->cend(), [](QChar c) { return c > u' ' && c < u'\x7f'; }),
                  "a line is printable ASCII");
    fuzz::require(
        line->startsWith(QLatin1String(SingleInstanceChannel::kCallbackScheme) + QLatin1Char(':'), Qt::CaseInsensitive),
        "a line has the callback scheme");
    fuzz::require(SingleInstanceChannel::isCallbackURL(*line), "a line the channel takes it would forward");
    try {
        (void)NativeOAuthProof::code(*line, QStringLiteral("S1"));
    } catch (const NativeOAuthProof::Failure&) {
    }
    return 0;
}
