#pragma once

#include "platform/UpdateCheckResult.h"
#include "platform/UpdateFeedSource.h"

#include <QObject>
#include <QUrl>
#include <QVersionNumber>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace quillora {

// The running updater: on request it reads the update feed, checks the feed's signature with the build's
// public key, and tells the user whether a newer version than this one is offered. A feed whose signature is
// missing or wrong offers nothing. It never downloads or runs anything.
class UpdateController final : public QObject {
    Q_OBJECT

public:
    using Presenter = std::function<void(const UpdateCheckResult&)>;

    // publicKey: base64 of the raw Ed25519 public key the feed is signed with.
    UpdateController(QUrl feedURL, QByteArray publicKey, QVersionNumber runningVersion,
                     std::unique_ptr<UpdateFeedSource> source, QObject* parent = nullptr);
    ~UpdateController() override;

    // "Check for Updates…": checks, then presents the result (the result dialog unless replaced).
    // A request while a check runs is ignored.
    void checkForUpdates();
    // One check; never throws: failures come back as a `failed` result.
    [[nodiscard]] QCoro::Task<UpdateCheckResult> check();

    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }

    [[nodiscard]] QUrl feedURL() const { return m_feedURL; }
    [[nodiscard]] bool isChecking() const { return m_checking; }

signals:
    void checkFinished(const quillora::UpdateCheckResult& result);

private:
    QUrl m_feedURL;
    QByteArray m_publicKey;
    QVersionNumber m_runningVersion;
    std::unique_ptr<UpdateFeedSource> m_source;
    Presenter m_presenter;
    bool m_checking = false;
};

} // namespace quillora
