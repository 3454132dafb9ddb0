#include "cloud/NativeOAuthProof.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace quillora {

namespace {

constexpr qsizetype kRandomBytes = 32;

QString urlSafe(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct QueryItem {
    QString name;
    std::optional<QString> value; // none when the item has no "="
    bool valueIsText = true;      // false when the value's bytes are not UTF-8
};

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(bytes); // decodes only when converted
    return !decoder.hasError();
}

// The query items in order; a name or value is percent-decoded, "+" stays "+".
std::vector<QueryItem> queryItems(const QString& query) {
    std::vector<QueryItem> items;
    for (const QString& part : query.split(QLatin1Char('&'))) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        QueryItem item;
        item.name = QUrl::fromPercentEncoding(part.left(equals < 0 ? part.size() : equals).toUtf8());
        if (equals >= 0) {
            // Bytes that are not UTF-8 would turn into replacement characters: a different code from the
            // one the service issued, which it would only refuse.
            const QByteArray bytes = QByteArray::fromPercentEncoding(part.mid(equals + 1).toUtf8());
            item.valueIsText = isUtf8(bytes);
            item.value = QString::fromUtf8(bytes);
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<const QueryItem*> named(const std::vector<QueryItem>& items, const QString& name) {
    std::vector<const QueryItem*> found;
    for (const auto& item : items) {
        if (item.name == name) {
            found.push_back(&item);
        }
    }
    return found;
}

[[noreturn]] void
refuse(NativeOAuthProof::Failure::Case failureCase = NativeOAuthProof::Failure::Case::invalidCallback) {
    throw NativeOAuthProof::Failure(failureCase);
}

} // namespace

NativeOAuthProof::Failure::Failure(Case failureCase)
    : UserError(sentence(failureCase).toStdString())
    , m_case(failureCase) {}

QString NativeOAuthProof::Failure::sentence(Case failureCase) {
    switch (failureCase) {
    case Case::randomUnavailable:
        return QStringLiteral("Secure sign-in could not start. Please try again.");
    case Case::invalidCallback:
        return QStringLiteral("The sign-in response could not be verified. Please try again.");
    case Case::cancelled:
        return QStringLiteral("Sign-in was cancelled.");
    case Case::alreadyLinked:
        return QStringLiteral("This sign-in is already linked to another account.");
    case Case::providerUnavailable:
        return QStringLiteral("Sign-in is temporarily unavailable. Please try again.");
    }
    return {};
}

QString NativeOAuthProof::randomValue() {
    // The system generator reads the kernel's entropy source and has no failure status to report.
    std::array<quint32, kRandomBytes / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return urlSafe(QByteArray(reinterpret_cast<const char*>(words.data()), kRandomBytes));
}

QString NativeOAuthProof::challenge(const QString& verifier) {
    return urlSafe(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString NativeOAuthProof::code(const QString& callbackURL, const QString& expectedState) {
    using Case = Failure::Case;
    if (expectedState.isEmpty()) {
        refuse();
    }
    // Scheme, host and path exactly as written: nothing between "auth" and the path (no user
    // information, no port), and no fragment anywhere.
    const QString prefix = kCallbackScheme + QStringLiteral("://auth/callback");
    if (!callbackURL.startsWith(prefix) || callbackURL.contains(QLatin1Char('#'))) {
        refuse();
    }
    const QString rest = callbackURL.mid(prefix.size());
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('?'))) {
        refuse();
    }
    if (!QUrl(callbackURL, QUrl::StrictMode).isValid()) {
        refuse();
    }
    const auto items = rest.isEmpty() ? std::vector<QueryItem>{} : queryItems(rest.mid(1));

    // The state first: an error report with a wrong or missing state is not believed.
    const auto states = named(items, QStringLiteral("state"));
    if (states.size() != 1 || !states[0]->value || !states[0]->valueIsText || *states[0]->value != expectedState) {
        refuse();
    }

    const auto errors = named(items, QStringLiteral("error"));
    const auto codes = named(items, QStringLiteral("code"));
    if (!errors.empty()) {
        if (errors.size() != 1 || !codes.empty() || !errors[0]->value) {
            refuse();
        }
        const QString& error = *errors[0]->value;
        if (error == QLatin1String("cancelled")) {
            refuse(Case::cancelled);
        }
        if (error == QLatin1String("already_linked")) {
            refuse(Case::alreadyLinked);
        }
        if (error == QLatin1String("provider_unavailable")) {
            refuse(Case::providerUnavailable);
        }
        refuse();
    }
    if (codes.size() != 1 || !codes[0]->value || !codes[0]->valueIsText || codes[0]->value->isEmpty()) {
        refuse();
    }
    return *codes[0]->value;
}

} // namespace quillora
