/*
 * Runs UpdateController against an in-memory feed signed with an Ed25519 key generated during the
 * run. A test gathers the published bodies by address, and controllerFor() moves them into a
 * MemoryFeedSource that the controller is given. Results are read either by awaiting check() or by
 * starting checkForUpdates() and watching the presenter, the signal or the dialog. A Log owned by
 * the test records what was fetched; the source holds only a bare pointer to it, so the Log has to
 * outlive the controller and any fetch still waiting.
 */
#include "platform/UpdateCheckError.h"
#include "platform/UpdateController.h"
#include "platform/UpdateResultDialog.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <QCoroTimer>

#include <openssl/evp.h>

#include <memory>
#include <optional>

using quillora::UpdateCheckResult;
using quillora::UpdateController;
using Outcome = quillora::UpdateCheckResult::Outcome;

namespace {

const QUrl kFeedURL(QStringLiteral("https://updates.example.com/appcast.xml"));
const QUrl kSignatureURL(QStringLiteral("https://updates.example.com/appcast.xml.sig"));

// Wraps items in the smallest feed the tests need. The namespace declaration has to stay, since
// the items use the sparkle: prefix; empty items give a channel that offers nothing.
QByteArray appcast(const QByteArray& items) {
    return QByteArrayLiteral("<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/"
                             "sparkle\"><channel>") +
           items + QByteArrayLiteral("</channel></rss>");
}

// An in-memory feed and what else is published beside it, by address; any other address is not found. The
// reply waits for the next turn of the event loop, as a network reply would.
class MemoryFeedSource final : public quillora::UpdateFeedSource {
public:
    // Lives outside the source so that it can still be read once the controller and source are
    // destroyed. While fetches is ahead of replies, a request is in flight.
    struct Log {
        int fetches = 0;
        int replies = 0;
        QList<QUrl> urls;
    };

    MemoryFeedSource(QHash<QUrl, QByteArray> bodies, Log* log)
        : m_bodies(std::move(bodies))
        , m_log(log) {}

    // The address is taken by value because a coroutine keeps its own copy, while a reference
    // could dangle after the wait. Presence is tested with contains(), as value() returns an empty
    // array for an unknown address and would make a missing file look like an empty one.
    QCoro::Task<QByteArray> fetch(QUrl url) override {
        // Only locals after the wait: the source may be gone by then.
        const std::optional<QByteArray> body =
            m_bodies.contains(url) ? std::optional(m_bodies.value(url)) : std::nullopt;
        auto* log = m_log;
        ++log->fetches;
        log->urls.append(url);
        // Even a zero wait suspends the coroutine, which gives a test the chance to make a second
        // request or destroy the controller before the reply.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // Counted before the throw, so a reply of not found counts too.
        ++log->replies;
        if (!body) {
            throw quillora::UpdateCheckError::unreachable();
        }
        co_return *body;
    }

private:
    QHash<QUrl, QByteArray> m_bodies;
    // Not owned. It is also written after the wait, when this object may already be destroyed.
    Log* m_log;
};

// An Ed25519 key pair made for the test run.
class SigningKey {
public:
    // Key generation reports failure with a null pointer and does not throw, which is what
    // isValid() looks at.
    SigningKey()
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    [[nodiscard]] bool isValid() const { return m_key != nullptr; }

    // Base64 of the raw 32-byte public key, as the build carries it.
    [[nodiscard]] QByteArray publicKey() const {
        QByteArray raw(32, Qt::Uninitialized);
        // Goes in as the room in the buffer and comes back as the number of bytes written, hence
        // the resize below. A failure gives an empty array.
        std::size_t size = static_cast<std::size_t>(raw.size());
        if (EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) != 1) {
            return {};
        }
        raw.resize(static_cast<qsizetype>(size));
        return raw.toBase64();
    }

    // The 64 signature bytes of data.
    [[nodiscard]] QByteArray sign(const QByteArray& data) const {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, Qt::Uninitialized);
        std::size_t size = static_cast<std::size_t>(signature.size());
        // No digest is named because Ed25519 does its own hashing, and the data is signed in one
        // call because OpenSSL offers no piecewise signing for this kind of key.
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<std::size_t>(data.size())) != 1) {
            return {};
        }
        signature.resize(static_cast<qsizetype>(size));
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

// Made on first use and then shared, so the signatures from signedFeed() and the default public
// key in controllerFor() belong to the same pair.
const SigningKey& feedKey() {
    static const SigningKey key;
    return key;
}

// The feed with its signature by the feed's key beside it.
QHash<QUrl, QByteArray> signedFeed(const QByteArray& body) {
    // The signature covers the exact bytes of the body and is published as base64 text: 64 bytes
    // become 88 characters.
    return {{kFeedURL, body}, {kSignatureURL, feedKey().sign(body).toBase64()}};
}

// The running version is fixed at 1.0.0, so a feed must offer something higher, such as 1.2 or
// 2.0, to count as an update. Passing another publicKey makes the controller check against a key
// that did not sign the feed.
std::unique_ptr<UpdateController> controllerFor(QHash<QUrl, QByteArray> published, MemoryFeedSource::Log* log,
                                                const QByteArray& publicKey = feedKey().publicKey()) {
    return std::make_unique<UpdateController>(kFeedURL, publicKey, QVersionNumber::fromString(QStringLiteral("1.0.0")),
                                              std::make_unique<MemoryFeedSource>(std::move(published), log));
}

} // namespace

class TestUpdateController : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the other tests if it fails, so a key that could not be
    // made shows up here and not as a string of signature failures.
    void initTestCase() {
        QVERIFY(feedKey().isValid());
        QCOMPARE(QByteArray::fromBase64(feedKey().publicKey()).size(), 32);
    }

    // A body of none stands for a feed that is not published. The outcome is carried as int, so
    // the enum itself need not be a column type.
    void checkReportsWhatTheFeedOffers_data() {
        QTest::addColumn<std::optional<QByteArray>>("body");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<QString>("error");

        // Two items are newer than 1.0.0; the higher one must be offered, together with its own
        // link.
        QTest::newRow("newer version with page")
            << std::optional(appcast("<item><link>https://example.com/1.2</link>"
                                     "<sparkle:shortVersionString>1.2</sparkle:shortVersionString></item>"
                                     "<item><sparkle:shortVersionString>1.1</sparkle:shortVersionString></item>"))
            << int(Outcome::updateAvailable) << QStringLiteral("1.2") << QUrl(QStringLiteral("https://example.com/1.2"))
            << QString();
        // An equal version is not an update, and no offered version is reported for it.
        QTest::newRow("only the running version")
            << std::optional(appcast("<item><sparkle:shortVersionString>1.0.0</sparkle:shortVersionString></item>"))
            << int(Outcome::upToDate) << QString() << QUrl() << QString();
        QTest::newRow("empty feed") << std::optional(appcast({})) << int(Outcome::upToDate) << QString() << QUrl()
                                    << QString();
        QTest::newRow("feed unreachable") << std::optional<QByteArray>() << int(Outcome::failed) << QString() << QUrl()
                                          << QStringLiteral("The update feed could not be loaded.");
        // Signed, and still no feed.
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
        // Every body that exists is properly signed, even the HTML one, so the unreadable row
        // fails at reading the feed and not at its signature.
        auto controller = controllerFor(body ? signedFeed(*body) : QHash<QUrl, QByteArray>(), &log);
        // Runs an event loop until the task is done; without one the wait inside fetch() would
        // never end.
        const UpdateCheckResult result = QCoro::waitFor(controller->check());
        QCOMPARE(int(result.outcome), outcome);
        // Expected in every row, failed checks included.
        QCOMPARE(result.runningVersion, QStringLiteral("1.0.0"));
        QCOMPARE(result.offeredVersion, offered);
        QCOMPARE(result.pageURL, page);
        QCOMPARE(result.errorMessage, error);
        // The feed first; its signature only when there is a feed to check.
        const QList<QUrl> fetched = body ? QList<QUrl>{kFeedURL, kSignatureURL} : QList<QUrl>{kFeedURL};
        QCOMPARE(log.urls, fetched);
    }

    // Each row starts from a good feed, signature and key and alters at most one of them. The feed
    // offers 2.0, so wrongly accepting a bad row would show as an available update.
    void feedIsOfferedOnlyWithItsSignature_data() {
        QTest::addColumn<QByteArray>("served");
        // The signature file's content; none: not found.
        QTest::addColumn<std::optional<QByteArray>>("signature");
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<bool>("verified");

        const QByteArray feed = appcast("<item><sparkle:shortVersionString>2.0</sparkle:shortVersionString></item>");
        const QByteArray signature = feedKey().sign(feed);
        const QByteArray key = feedKey().publicKey();
        // Works on a copy and flips the lowest bit of one byte, leaving the length unchanged.
        const auto flipped = [](QByteArray bytes, qsizetype at) {
            bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
            return bytes;
        };

        QTest::newRow("good signature") << feed << std::optional(signature.toBase64()) << key << true;
        QTest::newRow("good signature ending in a line break")
            << feed << std::optional(signature.toBase64() + '\n') << key << true;
        QTest::newRow("key with white space around it")
            << feed << std::optional(signature.toBase64()) << (" " + key + "\n") << true;
        // The first "2.0" in the text is the version attribute of the rss element, which becomes
        // "3.0" because '2' is 0x32 and '3' is 0x33. The item still offers 2.0.
        QTest::newRow("a byte of the feed changed")
            << flipped(feed, feed.indexOf("2.0")) << std::optional(signature.toBase64()) << key << false;
        // White space is tolerated around the signature and the key but not here, since the feed's
        // own bytes are what was signed.
        QTest::newRow("a line break added to the feed") << feed + '\n'
                                                        << std::optional(signature.toBase64()) << key << false;
        // Flipped before encoding, so the text is still well-formed base64 of 64 bytes and only
        // the verification itself can fail.
        QTest::newRow("a bit of the signature changed")
            << feed << std::optional(flipped(signature, 10).toBase64()) << key << false;
        const SigningKey other;
        QTest::newRow("signed with another key") << feed << std::optional(other.sign(feed).toBase64()) << key << false;
        QTest::newRow("checked with another key")
            << feed << std::optional(signature.toBase64()) << other.publicKey() << false;
        // The source throws its unreachable error for this address, yet the result must name the
        // signature as the problem and not the loading of the feed.
        QTest::newRow("no signature") << feed << std::optional<QByteArray>() << key << false;
        QTest::newRow("empty signature") << feed << std::optional(QByteArray()) << key << false;
        // 63 bytes encode to 84 characters without padding: valid base64 of the wrong length.
        QTest::newRow("truncated signature") << feed << std::optional(signature.first(63).toBase64()) << key << false;
        // The last four of the 88 characters hold only the 64th byte and its padding, so what is
        // left decodes without error to 63 bytes.
        QTest::newRow("truncated base64") << feed << std::optional(signature.toBase64().chopped(4)) << key << false;
        QTest::newRow("signature not base64")
            << feed << std::optional(QByteArray("not*base64!") + signature.toBase64()) << key << false;
        // Has the right length of 64 bytes, but the file must hold base64 text.
        QTest::newRow("raw signature bytes") << feed << std::optional(signature) << key << false;
        // Decoding only as far as the first copy's padding would yield a good signature, so the
        // whole text has to be judged.
        QTest::newRow("signature twice") << feed << std::optional(signature.toBase64() + signature.toBase64()) << key
                                         << false;
        // A decoder that skips foreign characters, as QByteArray::fromBase64() does by default,
        // would recover the correct key here. The row therefore demands strict decoding of the
        // key.
        QTest::newRow("key not base64") << feed << std::optional(signature.toBase64()) << QByteArray("*") + key
                                        << false;
        // Valid base64 again, but one byte short of the 32 in an Ed25519 public key.
        QTest::newRow("key cut short") << feed << std::optional(signature.toBase64())
                                       << QByteArray::fromBase64(key).first(31).toBase64() << false;
    }

    void feedIsOfferedOnlyWithItsSignature() {
        QFETCH(QByteArray, served);
        QFETCH(std::optional<QByteArray>, signature);
        QFETCH(QByteArray, publicKey);
        QFETCH(bool, verified);
        QHash<QUrl, QByteArray> published{{kFeedURL, served}};
        if (signature) {
            published.insert(kSignatureURL, *signature);
        }
        MemoryFeedSource::Log log;
        auto controller = controllerFor(published, &log, publicKey);
        const UpdateCheckResult result = QCoro::waitFor(controller->check());
        if (verified) {
            QCOMPARE(result.outcome, Outcome::updateAvailable);
            QCOMPARE(result.offeredVersion, QStringLiteral("2.0"));
            QCOMPARE(result.errorMessage, QString());
        } else {
            // Every refusal looks the same whether the feed, the signature or the key was bad, and
            // nothing read from the feed may appear in the result.
            QCOMPARE(result.outcome, Outcome::failed);
            QCOMPARE(result.offeredVersion, QString());
            QCOMPARE(result.pageURL, QUrl());
            QCOMPARE(result.errorMessage, QStringLiteral("The update feed's signature could not be verified."));
        }
    }

    // The first two requests are made without returning to the event loop, so the first is still
    // waiting when the second arrives. One full check takes two fetches, feed and signature: the
    // count must be 2 after the pair and 4 after the later request, which finds no check running
    // and starts a new one.
    void checkForUpdatesPresentsOneResultPerRequest() {
        MemoryFeedSource::Log log;
        auto controller = controllerFor(
            signedFeed(appcast("<item><sparkle:shortVersionString>2.0</sparkle:shortVersionString></item>")), &log);
        QList<UpdateCheckResult> presented;
        controller->setPresenter([&](const UpdateCheckResult& result) { presented.append(result); });
        QSignalSpy finished(controller.get(), &UpdateController::checkFinished);

        controller->checkForUpdates();
        QVERIFY(controller->isChecking());
        // A second request while the first runs is not a second check.
        controller->checkForUpdates();
        QTRY_COMPARE(presented.size(), 1);
        QCOMPARE(log.fetches, 2);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!controller->isChecking());
        QCOMPARE(presented.front().outcome, Outcome::updateAvailable);
        QCOMPARE(presented.front().offeredVersion, QStringLiteral("2.0"));

        controller->checkForUpdates();
        QTRY_COMPARE(presented.size(), 2);
        QCOMPARE(log.fetches, 4);
    }

    // No presenter is set, so the result has to reach the user as a dialog. Nothing is published
    // either, which makes the check fail with the loading error.
    void checkForUpdatesShowsTheResultDialog() {
        MemoryFeedSource::Log log;
        auto controller = controllerFor({}, &log);
        controller->checkForUpdates();
        quillora::UpdateResultDialog* dialog = nullptr;
        // The search is repeated while events are processed, because the dialog appears only after
        // the delayed reply.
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
        // Becomes null when the dialog is deleted, which closing it must bring about. The raw
        // pointer must not be used after that.
        QPointer<quillora::UpdateResultDialog> watch(dialog);
        dialog->close();
        QTRY_VERIFY(watch.isNull());
    }

    void controllerGoneBeforeTheReplyPresentsNothing() {
        MemoryFeedSource::Log log;
        auto controller = controllerFor(signedFeed(appcast({})), &log);
        int presented = 0;
        controller->setPresenter([&](const UpdateCheckResult&) { ++presented; });
        controller->checkForUpdates();
        controller.reset();
        // Waiting for the reply gives the zero below its meaning: the suspended fetch has resumed
        // after its source was destroyed, and still nothing was presented. A surviving controller
        // would have gone on to fetch the signature, making two fetches.
        QTRY_COMPARE(log.replies, 1);
        QCOMPARE(presented, 0);
        // Its source went with it: nothing more is fetched.
        QCOMPARE(log.fetches, 1);
    }
};

// The dialog test needs a QApplication, which this macro creates when Qt Widgets is linked in.
QTEST_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
