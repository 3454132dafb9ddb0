#include "cloud/CloudServiceDefaults.h"

#include "cloud/CloudBuildSettings.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcCloud, "org.quillora.rivuder.cloud")

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// One warning per refused value, however often the URL is read.
void warnOnce(const QString& value) {
    static QMutex lock;
    static QSet<QString> warned;
    const QMutexLocker locker(&lock);
    if (warned.contains(value)) {
        return;
    }
    warned.insert(value);
    // The value itself stays out of the log: it may carry credentials.
    qCWarning(lcCloud) << "CLOUD_BASE_URL is ignored: the account service is reached only over https, or over "
                          "http on this computer; using the built-in address";
}

} // namespace

QUrl CloudServiceDefaults::productionBaseURL() {
    if (!qEnvironmentVariableIsSet("CLOUD_BASE_URL")) {
        return baseURL(std::nullopt);
    }
    return baseURL(qEnvironmentVariable("CLOUD_BASE_URL"));
}

QUrl CloudServiceDefaults::builtInBaseURL() {
    return QUrl(QString::fromUtf8(cloudbuild::kBaseURL), QUrl::StrictMode);
}

bool CloudServiceDefaults::isSafeBaseURL(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

QUrl CloudServiceDefaults::baseURL(const std::optional<QString>& environmentValue) {
    // An empty value does not parse as a URL: the built-in one is used, as when the variable is unset.
    if (!environmentValue || environmentValue->isEmpty()) {
        return builtInBaseURL();
    }
    const QUrl url(*environmentValue, QUrl::StrictMode);
    if (isSafeBaseURL(url)) {
        return url;
    }
    warnOnce(*environmentValue);
    return builtInBaseURL();
}

} // namespace quillora
