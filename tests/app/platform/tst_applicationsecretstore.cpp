// quillora-test-env: dbus
#include "TestSupport.h"
#include "account/AccountSheet.h"
#include "account/CloudAccountStoreFactory.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "platform/ApplicationSecretStore.h"
#include "playback/PlaybackController.h"
#include "theme/BrandResources.h"
#include "widgets/BrandLabel.h"

#include <QLabel>
#include <QMessageBox>
#include <QTest>

using namespace quillora;

// A session bus with no Secret Service at all, and none to start: sign-in is kept in memory for the run, and
// the account sheet says so.
class TestApplicationSecretStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QDBusConnection::sessionBus().isConnected()); }

    void keepsSecretsInMemoryWhenNoKeyringAnswers_data() {
        QTest::addColumn<bool>("sessionBus"); // else no bus at all
        QTest::newRow("bus without a Secret Service") << true;
        QTest::newRow("no session bus") << false;
    }
    void keepsSecretsInMemoryWhenNoKeyringAnswers() {
        QFETCH(bool, sessionBus);
        ApplicationSecretStore store(sessionBus ? QDBusConnection::sessionBus()
                                                : QDBusConnection(QStringLiteral("no-session-bus")));
        QCOMPARE(store.backing(), ApplicationSecretStore::Backing::pending);
        // Written before the answer: kept, whichever way it goes.
        QVERIFY(store.setString(QStringLiteral("a1"), SecretKey::accessToken));
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::memory);
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("a1")));
        store.removeAll(QStringLiteral("auth."));
        QCOMPARE(store.string(SecretKey::accessToken), std::nullopt);
    }

    void accountSheetSaysSoOnce() {
        BrandResources::registerFonts();
        test::TempFolder folder;
        ScriptLibrary library(folder.path());
        PlaybackController playback;
        const auto account =
            CloudAccountStoreFactory::makeForApplication(library, playback, QUrl(QStringLiteral("https://api.test")));
        const auto secrets = std::dynamic_pointer_cast<ApplicationSecretStore>(account->vault().store());
        QVERIFY(secrets);
        QWidget window;
        window.resize(1040, 720);
        window.show();
        AccountSheet* sheet =
            AccountSheet::present(&window, *account, library, static_cast<SingleInstanceChannel*>(nullptr));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTRY_COMPARE(secrets->backing(), ApplicationSecretStore::Backing::memory);
        QTRY_VERIFY(sheet->storageNote()->isVisible());

        const QString note = QStringLiteral("Sign-in will last until you quit: no keyring is available.");
        int shown = 0;
        for (const QLabel* label : sheet->findChildren<QLabel*>()) {
            shown += label->isVisibleTo(sheet) && label->text() == note ? 1 : 0;
        }
        for (const BrandLabel* label : sheet->findChildren<BrandLabel*>()) {
            shown += label->isVisibleTo(sheet) && label->text() == note ? 1 : 0;
        }
        QCOMPARE(shown, 1);
        delete sheet;
    }
};

QTEST_MAIN(TestApplicationSecretStore)
#include "tst_applicationsecretstore.moc"
