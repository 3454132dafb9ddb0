#include "platform/UpdateCheckError.h"
#include "platform/UpdateController.h"
#include "platform/UpdateResultDialog.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <QCoroTimer>

#include <optional>

using quillora::UpdateCheckResult;
using quillora::UpdateController;
using Outcome = quillora::UpdateCheckResult::Outcome;

namespace {

const QUrl kFeedURL(QStringLiteral("https://updates.example.com/appcast.xml"));

QByteArray appcast(const QByteArray& items) {
    return QByteArrayLiteral("<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/"
                             "sparkle\"><channel>") +
           items + QByteArrayLiteral("</channel></rss>");
}

// An in-memory feed; the reply waits for the next turn of the event loop, as a network reply would.
class MemoryFeedSource final : public quillora::UpdateFeedSource {
public:
    struct Log {
        int fetches = 0;
        int replies = 0;
        QUrl lastURL;
    };

    MemoryFeedSource(std::optional<QByteArray> body, Log* log)
        : m_body(std::move(body))
        , m_log(log) {}

    QCoro::Task<QByteArray> fetch(QUrl url) override {
        // Only locals after the wait: the source may be gone by then.
        auto body = m_body;
        auto* log = m_log;
        ++log->fetches;
        log->lastURL = url;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        ++log->replies;
        if (!body) {
            throw quillora::UpdateCheckError::unreachable();
        }
        co_return *body;
    }

private:
    std::optional<QByteArray> m_body;
    Log* m_log;
};

std::unique_ptr<UpdateController> controllerFor(std::optional<QByteArray> body, MemoryFeedSource::Log* log,
                                                const QString& running = QStringLiteral("1.0.0")) {
    return std::make_unique<UpdateController>(kFeedURL, QVersionNumber::fromString(running),
                                              std::make_unique<MemoryFeedSource>(std::move(body), log));
}

} // namespace

class TestUpdateController : public QObject {
    Q_OBJECT

private slots:
    void checkReportsWhatTheFeedOffers_data() {
        QTest::addColumn<std::optional<QByteArray>>("body");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<QString>("error");

        QTest::newRow("newer version with page")
            << std::optional(appcast("<item><link>https://example.com/1.2</link>"
                                     "<sparkle:shortVersionString>1.2</sparkle:shortVersionString></item>"
                                     "<item><sparkle:shortVersionString>1.1</sparkle:shortVersionString></item>"))
            << int(Outcome::updateAvailable) << QStringLiteral("1.2") << QUrl(QStringLiteral("https://example.com/1.2"))
            << QString();
        QTest::newRow("only the running version")
            << std::optional(appcast("<item><sparkle:shortVersionString>1.0.0</sparkle:shortVersionString></item>"))
            << int(Outcome::upToDate) << QString() << QUrl() << QString();
        QTest::newRow("empty feed") << std::optional(appcast({})) << int(Outcome::upToDate) << QString() << QUrl()
                                    << QString();
        QTest::newRow("feed unreachable") << std::optional<QByteArray>() << int(Outcome::failed) << QString() << QUrl()
                                          << QStringLiteral("The update feed could not be loaded.");
        QTest::newRow("feed unreadable") << std::optional(QByteArray("<html>502 Bad Gateway</html>"))
                                         << int(Outcome::failed) << QString() << QUrl()
                                         << QStringLiteral("The update feed could not be read.");
    }

    void checkReportsWhatTheFeedOffers() {
        QFETCH(std::optional<QByteArray>, body);
        QFETCH(int, outcome);
        QFETCH(QString, offered);
        QFETCH(QUrl, page);
        QFETCH(QString, error);
        MemoryFeedSource::Log log;
        auto controller = controllerFor(body, &log);
        const UpdateCheckResult result = QCoro::waitFor(controller->check());
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.runningVersion, QStringLiteral("1.0.0"));
        QCOMPARE(result.offeredVersion, offered);
        QCOMPARE(result.pageURL, page);
        QCOMPARE(result.errorMessage, error);
        QCOMPARE(log.fetches, 1);
        QCOMPARE(log.lastURL, kFeedURL);
    }

    void checkForUpdatesPresentsOneResultPerRequest() {
        MemoryFeedSource::Log log;
        auto controller =
            controllerFor(appcast("<item><sparkle:shortVersionString>2.0</sparkle:shortVersionString></item>"), &log);
        QList<UpdateCheckResult> presented;
        controller->setPresenter([&](const UpdateCheckResult& result) { presented.append(result); });
        QSignalSpy finished(controller.get(), &UpdateController::checkFinished);

        controller->checkForUpdates();
        QVERIFY(controller->isChecking());
        // A second request while the first runs is not a second check.
        controller->checkForUpdates();
        QTRY_COMPARE(presented.size(), 1);
        QCOMPARE(log.fetches, 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!controller->isChecking());
        QCOMPARE(presented.front().outcome, Outcome::updateAvailable);
        QCOMPARE(presented.front().offeredVersion, QStringLiteral("2.0"));

        controller->checkForUpdates();
        QTRY_COMPARE(presented.size(), 2);
        QCOMPARE(log.fetches, 2);
    }

    void checkForUpdatesShowsTheResultDialog() {
        MemoryFeedSource::Log log;
        auto controller = controllerFor(std::nullopt, &log);
        controller->checkForUpdates();
        quillora::UpdateResultDialog* dialog = nullptr;
        QTRY_VERIFY([&] {
            for (auto* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<quillora::UpdateResultDialog*>(widget); found && found->isVisible()) {
                    dialog = found;
                }
            }
            return dialog != nullptr;
        }());
        QCOMPARE(dialog->text(), QStringLiteral("Could not check for updates."));
        QCOMPARE(dialog->informativeText(), QStringLiteral("The update feed could not be loaded."));
        QPointer<quillora::UpdateResultDialog> watch(dialog);
        dialog->close();
        QTRY_VERIFY(watch.isNull());
    }

    void controllerGoneBeforeTheReplyPresentsNothing() {
        MemoryFeedSource::Log log;
        auto controller = controllerFor(appcast({}), &log);
        int presented = 0;
        controller->setPresenter([&](const UpdateCheckResult&) { ++presented; });
        controller->checkForUpdates();
        controller.reset();
        QTRY_COMPARE(log.replies, 1);
        QCOMPARE(presented, 0);
    }
};

QTEST_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
