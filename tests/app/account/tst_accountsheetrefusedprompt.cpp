// quillora-test-env: dbus
#include "AccountSheetFixture.h"
#include "KeyringControl.h"
#include "platform/ApplicationSecretStore.h"

using namespace quillora;
using namespace quillora::test;

// Signing in through the account sheet while the keyring (a password manager that asks through prompts of its
// own) is locked and holds nothing, and the user dismisses its unlock prompt.
class TestAccountSheetRefusedPrompt : public QObject {
    Q_OBJECT

private slots:
    void aDismissedPromptFailsTheSignInInWords() {
        RefusingSecretService keyring;
        QVERIFY(keyring.start());
        const auto secrets = std::make_shared<ApplicationSecretStore>();
        QTRY_COMPARE(secrets->backing(), ApplicationSecretStore::Backing::keyring);
        // Nothing stored: the launch asked nothing.
        QCOMPARE(keyring.prompts(), 0);
        AccountSheetFixture f(0, false, false, secrets);
        QVERIFY(f.ok);
        f.service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
        f.present();
        AccountSheet& sheet = *f.sheet;

        f.click(sheet.appleButton());
        QTRY_COMPARE(f.built.size(), std::size_t(1));
        f.browse(f.lastSession());
        QTRY_VERIFY(!sheet.performingAction());
        QVERIFY(!f.store->isBusy());
        QVERIFY(sheet.errorLine()->isVisible());
        QCOMPARE(sheet.errorText()->text(), QStringLiteral("Your sign-in could not be saved: the keyring is locked or "
                                                           "refused access. Unlock your keyring and try again."));
        QVERIFY(sheet.signInCard()->isVisible());
        QVERIFY(!f.store->user());
        QCOMPARE(f.store->syncStatus(), QStringLiteral("Not signed in"));
        QCOMPARE(f.service.requestCount(FakeAccountService::kPullPath), 0);
        QCOMPARE(secrets->string(SecretKey::accessToken), std::nullopt);
        // One prompt for the sign-in, not one per item.
        QCOMPARE(keyring.prompts(), 1);

        // The next start finds no sign-in, as the sheet said, and asks nothing.
        ApplicationSecretStore nextStart;
        QTRY_COMPARE(nextStart.backing(), ApplicationSecretStore::Backing::keyring);
        QCOMPARE(nextStart.string(SecretKey::accessToken), std::nullopt);
        QCOMPARE(keyring.prompts(), 1);
    }
};

QTEST_MAIN(TestAccountSheetRefusedPrompt)
#include "tst_accountsheetrefusedprompt.moc"
