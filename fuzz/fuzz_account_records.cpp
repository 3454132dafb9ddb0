// The account readers: a body from the service read as a token response, a user, a link start or an
// error's detail, and the user record kept in the secret store, ends in a record or the "Malformed server
// response" failure; a user that reads is written and read back the same.
#include "FuzzCheck.h"

#include "cloud/AccessAPI.h"
#include "cloud/CloudAPIError.h"
#include "cloud/CloudHTTPRequester.h"
#include "cloud/CloudTokenResponse.h"
#include "cloud/CloudUser.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

using namespace quillora;

namespace {

template <class T> std::optional<T> decode(const QByteArray& bytes) {
    try {
        return AccessAPI::decode<T>(bytes);
    } catch (const CloudAPIError& error) {
        fuzz::require(error.status() == 0 && error.detail() == CloudAPIError::kMalformedResponse,
                      "an unreadable body is a malformed response");
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto user = decode<CloudUser>(bytes)) {
        const auto again = decode<CloudUser>(CloudJSON::serialize(user->toJson()));
        fuzz::require(again && *again == *user, "a user that reads is written back unchanged");
    }
    if (const auto tokens = decode<CloudTokenResponse>(bytes)) {
        const auto again = decode<CloudTokenResponse>(CloudJSON::serialize(tokens->toJson()));
        fuzz::require(again && *again == *tokens, "a token response that reads is written back unchanged");
    }
    if (const auto link = decode<AccessAPI::LinkStartResponse>(bytes)) {
        fuzz::require(!link->url || link->url->isValid(), "a link start's address is a URL");
    }
    (void)CloudHTTPRequester::serverDetail(bytes);
    return 0;
}
