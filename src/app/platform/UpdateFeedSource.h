#pragma once

#include <QByteArray>
#include <QUrl>

#include <QCoroTask>

namespace quillora {

// Where the update controller gets the feed's bytes from: the network in the application, an
// in-memory reply or a local server in tests.
class UpdateFeedSource {
public:
    virtual ~UpdateFeedSource() = default;
    // The feed's body; throws UpdateCheckError when it cannot be had.
    [[nodiscard]] virtual QCoro::Task<QByteArray> fetch(QUrl url) = 0;
};

} // namespace quillora
