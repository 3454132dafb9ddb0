/*
 * Runs one update check at a time as a coroutine: it fetches the feed, then its signature, and
 * parses the feed only after the signature has verified. Each UpdateCheckError ends up as a failed
 * result, so failures reach the checkFinished signal and the presenter the same way as answers.
 */
#include "platform/UpdateController.h"

#include "platform/UpdateCheckError.h"
#include "platform/UpdateFeed.h"
#include "platform/UpdateFeedSignature.h"
#include "platform/UpdateResultDialog.h"

#include <QPointer>

namespace quillora {

UpdateController::UpdateController(QUrl feedURL, QByteArray publicKey, QVersionNumber runningVersion,
                                   std::unique_ptr<UpdateFeedSource> source, QObject* parent)
    : QObject(parent)
    , m_feedURL(std::move(feedURL))
    , m_publicKey(std::move(publicKey))
    , m_runningVersion(std::move(runningVersion))
    , m_source(std::move(source))
    , m_presenter([](const UpdateCheckResult& result) { UpdateResultDialog::present(result); }) {}

UpdateController::~UpdateController() = default;

void UpdateController::checkForUpdates() {
    if (m_checking) {
        return;
    }
    m_checking = true;
    // With this as context, the callback does not run once the controller is destroyed. The flag
    // is cleared before the signal, so a slot may start the next check.
    QCoro::connect(check(), this, [this](const UpdateCheckResult& result) {
        m_checking = false;
        emit checkFinished(result);
        if (m_presenter) {
            m_presenter(result);
        }
    });
}

QCoro::Task<UpdateCheckResult> UpdateController::check() {
    UpdateCheckResult result;
    result.runningVersion = m_runningVersion.toString();
    // What is needed after the second fetch is copied into locals: self is checked only after the
    // first, so later code must not touch members without a check of its own.
    const QVersionNumber running = m_runningVersion;
    const QUrl signatureURL = UpdateFeedSignature::signatureURL(m_feedURL);
    const QByteArray publicKey = m_publicKey;
    const QPointer<UpdateController> self(this);
    try {
        const QByteArray body = co_await m_source->fetch(m_feedURL);
        if (!self) {
            // Nobody is left to tell; the source went with the controller.
            co_return result;
        }
        QByteArray signature;
        try {
            signature = co_await m_source->fetch(signatureURL);
        } catch (const UpdateCheckError&) {
            // Most often there is none; either way nothing the feed offers can be trusted.
            throw UpdateCheckError::unverified();
        }
        // The signature covers the raw bytes as fetched, so the same body must go to verify() and
        // parse().
        if (!UpdateFeedSignature::verify(body, signature, publicKey)) {
            throw UpdateCheckError::unverified();
        }
        const auto newest = UpdateFeed::parse(body).newestAfter(running);
        if (newest) {
            result.outcome = UpdateCheckResult::Outcome::updateAvailable;
            result.offeredVersion = newest->versionText;
            result.pageURL = newest->pageURL;
        } else {
            result.outcome = UpdateCheckResult::Outcome::upToDate;
        }
    } catch (const UpdateCheckError& error) {
        result.outcome = UpdateCheckResult::Outcome::failed;
        result.errorMessage = QString::fromUtf8(error.what());
    }
    co_return result;
}

} // namespace quillora
