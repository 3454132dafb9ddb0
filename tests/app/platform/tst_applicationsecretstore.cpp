// quillora-test-env: dbus
#include "KeyringControl.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "account/AccountSheet.h"
#include "account/CloudAccountStoreFactory.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "platform/ApplicationSecretStore.h"
#include "playback/PlaybackController.h"
#include "theme/BrandResources.h"
#include "widgets/BrandLabel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

using namespace quillora;

// A session bus with no Secret Service at all, and none to start: sign-in is kept in memory for the run, and
// the account sheet says so. Last, a Secret Service that owns its name but never answers.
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

    // A hung keyring daemon that the bus cannot start by name: it is found by its owner, asked on the keyring
    // thread, and given up on for now after the bound, while the GUI thread keeps turning.
    void aStalledKeyringFailsForNowWithoutHoldingUpTheGUIThread() {
        test::StalledSecretService stalled;
        QVERIFY(stalled.start());
        QElapsedTimer clock;
        clock.start();
        ApplicationSecretStore store(std::nullopt, nullptr, std::chrono::milliseconds(300));
        QVERIFY(store.setString(QStringLiteral("a1"), SecretKey::accessToken));
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("a1")));
        QVERIFY(clock.elapsed() < 200);
        // The keyring is being asked: its name has an owner.
        QTRY_VERIFY(stalled.calls() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(store.backing(), ApplicationSecretStore::Backing::unanswered, 2000);
        QVERIFY2(clock.elapsed() < 2000, "the GUI thread waited for the keyring");
        QCOMPARE(store.storageNote(),
                 std::optional<QString>(QStringLiteral(
                     "Your keyring is not answering. Sign-in will last until you quit unless it answers.")));
        // Kept in memory meanwhile, and the sign-in's write is no failure.
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("a1")));
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(true));
        // The user acts: asked again without waiting, and still unanswered.
        clock.restart();
        store.retry();
        QVERIFY(clock.elapsed() < 200);
        QCOMPARE(store.backing(), ApplicationSecretStore::Backing::unanswered);
    }
};

QTEST_MAIN(TestApplicationSecretStore)
#include "tst_applicationsecretstore.moc"
