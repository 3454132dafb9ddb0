// quillora-test-env: keyring-private
#include "AccountSheetFixture.h"
#include "KeyringControl.h"
#include "platform/ApplicationSecretStore.h"
#include "platform/SecretServiceStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>

using namespace quillora;
using namespace quillora::test;

// Signing in through the account sheet while the keyring is locked and its unlock prompt is refused (on this
// private bus no prompt can appear, which the keyring treats as refused).
class TestAccountSheetLockedKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The keyring daemon takes its name on the bus a moment after it was started.
        QTRY_VERIFY(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")));
        QVERIFY(SecretServiceStore::isAvailable());
    }

    void refusedUnlockFailsTheSignInInWords_data() {
        QTest::addColumn<bool>("application"); // the application's store, which asks from its keyring thread
        QTest::newRow("keyring store") << false;
        QTest::newRow("application store") << true;
    }
    void refusedUnlockFailsTheSignInInWords() {
        QFETCH(bool, application);
        const auto keyring = std::make_shared<SecretServiceStore>();
        QVERIFY(unlockKeyring());
        keyring->removeAll(QStringLiteral("auth."));
        std::shared_ptr<SecureSecretStore> store = keyring;
        if (application) {
            const auto secrets = std::make_shared<ApplicationSecretStore>();
            QTRY_COMPARE(secrets->backing(), ApplicationSecretStore::Backing::keyring);
            store = secrets;
        }
        QVERIFY(lockKeyring());
        AccountSheetFixture f(0, false, false, store);
        QVERIFY(f.ok);
        f.service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
        f.present();
        AccountSheet& sheet = *f.sheet;

        f.click(sheet.appleButton());
        QTRY_COMPARE(f.built.size(), std::size_t(1));
        f.browse(f.lastSession());
        QTRY_VERIFY(!sheet.performingAction());
        QVERIFY(!f.store->isBusy());
        // Said in the sheet, with what to do; not a silent return to the sign-in buttons.
        QVERIFY(sheet.errorLine()->isVisible());
        QCOMPARE(sheet.errorText()->text(), QStringLiteral("Your sign-in could not be saved: the keyring is locked or "
                                                           "refused access. Unlock your keyring and try again."));
        QVERIFY(sheet.signInCard()->isVisible());
        QVERIFY(!f.store->user());
        QCOMPARE(f.service.requestCount(FakeAccountService::kPullPath), 0);
        QVERIFY(unlockKeyring());
        QVERIFY(!keyring->string(SecretKey::accessToken));
        QVERIFY(!keyring->string(SecretKey::refreshToken));
    }
};

QTEST_MAIN(TestAccountSheetLockedKeyring)
#include "tst_accountsheetlockedkeyring.moc"
