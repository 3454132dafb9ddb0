// quillora-test-env: keyring
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "account/CloudAccountStoreFactory.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "platform/SecretServiceStore.h"
#include "playback/PlaybackController.h"
#include "sync/SyncPullResponseWire.h"
#include "json/CloudJSON.h"

#include <QTest>

using namespace quillora;

// The application's account store: the session comes from the desktop's Secret Service and requests go out
// over the network transport.
class TestCloudAccountStoreFactory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(SecretServiceStore::isAvailable()); }

    void restoresFromTheSecretServiceAndSendsOverTheNetwork() {
        CloudUser user;
        user.id = QUuid::createUuid();
        user.email = QStringLiteral("ada@example.com");
        // The three items have to be stored before the factory runs: the user is compared right
        // after the store is made, with no wait, so the session must be restored by then.
        SecretServiceStore keychain;
        keychain.setString(QStringLiteral("access-7"), SecretKey::accessToken);
        keychain.setString(QStringLiteral("refresh-7"), SecretKey::refreshToken);
        keychain.setString(QString::fromUtf8(CloudJSON::serialize(user.toJson())), SecretKey::cachedUser);

        test::LocalHttpServer server;
        QVERIFY(server.listen());
        test::TempFolder folder;
        ScriptLibrary library(folder.path());
        PlaybackController playback;
        const auto store = CloudAccountStoreFactory::makeForApplication(library, playback, server.baseURL());
        QCOMPARE(store->user(), user);
        QCOMPARE(library.accountID(), user.id);
        // Restoring alone sends nothing, so the pull below is the first request and can be read at
        // index 0.
        QVERIFY(server.requests().isEmpty());

        // The answer is queued before the pull, so it is ready when the request arrives.
        server.enqueue(200, R"({"scripts":[]})");
        const auto outcome = test::runTask(store->api().pull());
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(server.requests().size(), 1);
        // This is the token written to the Secret Service above, so the header shows it went from
        // there through the store to the transport.
        QCOMPARE(server.requests().at(0).header("Authorization"), QByteArray("Bearer access-7"));
        QCOMPARE(server.requests().at(0).header("User-Agent"), QByteArray("RaveririRuvivazMac/1.0"));

        keychain.removeAll(QStringLiteral("auth."));
    }
};

// A QCoreApplication is enough: no widget is made, and the event loop it gives is what the network
// needs.
QTEST_GUILESS_MAIN(TestCloudAccountStoreFactory)
#include "tst_cloudaccountstorefactory.moc"
