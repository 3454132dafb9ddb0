/*
 * Derives the address of a feed's signature and checks that signature with OpenSSL. Both base64
 * texts are decoded and measured first, so OpenSSL is reached only with a key and a signature of
 * the exact raw sizes. Every failure on the way, from bad base64 to a failed allocation, ends in
 * the same false.
 */
#include "platform/UpdateFeedSignature.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace quillora {

namespace {

// The bytes of a base64 text of exactly the given decoded size.
std::optional<QByteArray> decoded(QByteArrayView text, qsizetype size) {
    // Trimming comes first because the strict decoding option rejects white space as well.
    auto result = QByteArray::fromBase64Encoding(text.trimmed().toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != size) {
        return std::nullopt;
    }
    return std::move(result.decoded);
}

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

// Works on the percent-encoded path so that existing escapes survive, and leaves the query alone:
// /feed.xml?c=1 becomes /feed.xml.sig?c=1.
QUrl UpdateFeedSignature::signatureURL(const QUrl& feedURL) {
    QUrl url = feedURL;
    url.setPath(feedURL.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
    return url;
}

bool UpdateFeedSignature::verify(QByteArrayView feed, QByteArrayView signatureText, QByteArrayView publicKeyText) {
    const auto publicKey = decoded(publicKeyText, kPublicKeyBytes);
    const auto signature = decoded(signatureText, kSignatureBytes);
    if (!publicKey || !signature) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, FreeKey> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey->data()),
        static_cast<std::size_t>(publicKey->size())));
    const std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named, and the whole feed goes in one call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for other
    // errors, so the result is compared with 1 rather than used as a truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                            static_cast<std::size_t>(signature->size()),
                            reinterpret_cast<const unsigned char*>(feed.data()),
                            static_cast<std::size_t>(feed.size())) == 1;
}

} // namespace quillora
