#include "platform/UpdateController.h"

#include "platform/UpdateCheckError.h"
#include "platform/UpdateFeed.h"
#include "platform/UpdateResultDialog.h"

namespace quillora {

UpdateController::UpdateController(QUrl feedURL, QVersionNumber runningVersion,
                                   std::unique_ptr<UpdateFeedSource> source, QObject* parent)
    : QObject(parent)
    , m_feedURL(std::move(feedURL))
    , m_runningVersion(std::move(runningVersion))
    , m_source(std::move(source))
    , m_presenter([](const UpdateCheckResult& result) { UpdateResultDialog::present(result); }) {}

UpdateController::~UpdateController() = default;

void UpdateController::checkForUpdates() {
    if (m_checking) {
        return;
    }
    m_checking = true;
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
    const QVersionNumber running = m_runningVersion;
    try {
        const QByteArray body = co_await m_source->fetch(m_feedURL);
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
