#pragma once

#include "cloud/CloudRefreshResult.h"
#include "cloud/CloudSessionSnapshot.h"
#include "cloud/CloudTransporting.h"
#include "cloud/TokenProvider.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillora {

// Any record that writes itself as JSON, kept as one closure so a body of any type reaches one encoder.
class AnyEncodable {
public:
    template <class T>
    requires requires(const T& value) {
        { value.toJson() } -> std::convertible_to<nlohmann::json>;
    }
    AnyEncodable(T value) // NOLINT(google-explicit-constructor): bodies are passed as they are
        : m_encode([value = std::move(value)] { return nlohmann::json(value.toJson()); }) {}

    [[nodiscard]] nlohmann::json encode() const { return m_encode(); }

private:
    std::function<nlohmann::json()> m_encode;
};

// Query items by name; a std::map keeps them sorted by name, which is the order they are sent in.
using CloudQuery = std::map<QString, QString>;

// The one HTTP client of the account service. It reads the current session for every call, checks the
// caller's expected session, builds the request, and on a 401 to an authenticated call asks its owner once
// for a token refresh and repeats the request once. Shared by the account store and the sync coordinators.
class CloudHTTPRequester : public std::enable_shared_from_this<CloudHTTPRequester> {
public:
    using UnauthorizedHook = std::function<QCoro::Task<CloudRefreshResult>(CloudSessionSnapshot)>;

    static constexpr std::chrono::seconds kTimeout{30};

    CloudHTTPRequester(QUrl baseURL, std::shared_ptr<CloudTransporting> transport,
                       std::shared_ptr<TokenProvider> tokens);

    [[nodiscard]] const QUrl& baseURL() const { return m_baseURL; }

    // Set once by the account store while it starts, before any request.
    void setTokens(std::shared_ptr<TokenProvider> tokens) { m_tokens = std::move(tokens); }
    void setOnUnauthorized(UnauthorizedHook hook) { m_onUnauthorized = std::move(hook); }

    // Sends one call. Throws CancellationError when the expected session is no longer current,
    // CloudAPIError for a refused or unbuildable call, the transport's error unchanged, and the encoder's
    // error when the body cannot be written. A response that is not HTTP comes back unchecked.
    QCoro::Task<CloudResponse> send(QString path, QByteArray method, std::optional<AnyEncodable> body,
                                    bool authenticated, CloudQuery query,
                                    std::optional<CloudSessionSnapshot> expectedSession);

    // The service's "detail" text of an error body, cut to its first 200 user-perceived characters.
    [[nodiscard]] static std::optional<QString> serverDetail(const QByteArray& data);

    // The request URL: the base URL with the path appended (no doubled "/"), then the sorted query.
    [[nodiscard]] std::optional<QUrl> requestURL(const QString& path, const CloudQuery& query) const;

private:
    QCoro::Task<CloudResponse> attempt(const std::optional<AnyEncodable>& body, const QString& path,
                                       const QByteArray& method, bool authenticated, const CloudQuery& query,
                                       const CloudSessionSnapshot& session);

    QUrl m_baseURL;
    std::shared_ptr<CloudTransporting> m_transport;
    std::shared_ptr<TokenProvider> m_tokens;
    UnauthorizedHook m_onUnauthorized;
};

} // namespace quillora
