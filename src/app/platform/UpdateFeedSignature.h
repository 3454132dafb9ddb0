#pragma once

#include <QByteArrayView>
#include <QUrl>

namespace quillora {

// The update feed's detached signature: Ed25519 over the feed's bytes exactly as they arrive, published beside
// the feed at its address with ".sig" added to the path, as base64 of the 64 signature bytes. The key the build
// carries is base64 of the raw 32-byte Ed25519 public key. Base64 texts may have white space at either end
// (a file written by a shell tool ends with a line break), nothing else.
class UpdateFeedSignature {
public:
    static constexpr qsizetype kPublicKeyBytes = 32;
    static constexpr qsizetype kSignatureBytes = 64;

    [[nodiscard]] static QUrl signatureURL(const QUrl& feedURL);
    // Whether signatureText is a signature of feed by the key in publicKeyText; false for any text that is not
    // a key or a signature of the right form.
    [[nodiscard]] static bool verify(QByteArrayView feed, QByteArrayView signatureText, QByteArrayView publicKeyText);
};

} // namespace quillora
