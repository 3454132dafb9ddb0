/*
 * Runs a real workspace window over the account store and checks what it shows as a user comes and
 * goes. The store is changed first; CloudWorkspaceAccount passes its state on, and the view, the
 * sidebar and the library's scope have to follow. One test moves the store's scope directly, the
 * other lets a test service end a session and then clears the notice in two ways. Transport,
 * service and files belong to the test, so no network or user setting takes part.
 */
#include "AccountStoreFixture.h"
#include "InMemoryCloudTransport.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "settings/SettingsStore.h"
#include "theme/BrandResources.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "widgets/ErrorBanner.h"
#include "workspace/CloudWorkspaceAccount.h"
#include "workspace/WorkspaceDialogs.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceReaderControls.h"
#include "workspace/WorkspaceSidebar.h"
#include "workspace/WorkspaceView.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillora;

// The workspace over the real account store: signing in and out switches the caption, the account
// button and the library's scope, and the guest's unsaved new script waits for the guest scope.
class TestCloudWorkspaceAccount : public QObject {
    Q_OBJECT
private slots:
    void followsTheStore();
    void revokedSessionIsExplainedUntilDismissedOrSignedIn_data();
    void revokedSessionIsExplainedUntilDismissedOrSignedIn();
};

void TestCloudWorkspaceAccount::followsTheStore() {
    BrandResources::registerFonts();
    test::TempFolder folder;
    // An INI file in the temporary folder keeps the test away from the settings of whoever runs
    // it.
    SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ScriptLibrary library(folder.filePath(QStringLiteral("library")));
    PlaybackController playback;
    CloudAccountStore store(library, playback, QUrl(QStringLiteral("https://api.test")),
                            std::make_shared<test::InMemoryCloudTransport>(), std::make_shared<MemorySecretStore>(),
                            [] { return QDateTime::currentDateTimeUtc(); });
    CloudWorkspaceAccount account(store);
    // The spy is attached before the view exists, so it counts every userChanged from the start,
    // also one that building the view might cause.
    QSignalSpy changes(&account, &WorkspaceAccount::userChanged);
    WorkspaceView view(library, playback, account, settings, {}, {}, WorkspaceDialogs::native());
    view.resize(1040, 720);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    BrandLabel& caption = *view.editorColumn()->readerControls()->libraryCaption();
    QCOMPARE(caption.text(), QStringLiteral("ON THIS COMPUTER"));
    // The draft is started while nobody is signed in, which files it under the guest scope; the
    // key "guest:new" is looked up further down.
    view.requestNewScript();
    view.setContentBinding(QStringLiteral("guest words"));

    CloudUser user;
    user.id = QUuid::createUuid();
    user.email = QStringLiteral("ada@example.com");
    // Puts the user in place without any sign-in exchange, so this test is about the switch of
    // scope alone. Events are processed next to let queued updates reach the window before it is
    // checked.
    store.adoptUserScope(user);
    QCoreApplication::processEvents();
    // One switch must announce itself once, although caption, button and library all depend on it.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(account.user(), std::optional(user));
    QCOMPARE(library.accountID(), std::optional(user.id));
    QCOMPARE(caption.text(), QStringLiteral("ACCOUNT LIBRARY"));
    QCOMPARE(view.sidebar()->accountButton()->text(), QStringLiteral("ada@example.com"));
    // The window now shows the account, so the guest's words must have moved into the draft cache.
    // Without that they would be lost on sign-in.
    QCOMPARE(view.draftCache().value(QStringLiteral("guest:new")).content, QStringLiteral("guest words"));

    // Signing out is tied to a session binding; the store's present one is passed, so it is the
    // current session that ends.
    store.signOutLocally(store.sessionBinding());
    QCoreApplication::processEvents();
    QVERIFY(!account.user());
    QCOMPARE(caption.text(), QStringLiteral("ON THIS COMPUTER"));
    QVERIFY(view.draft() && view.draft()->isNew());
    QCOMPARE(view.draft()->content, QStringLiteral("guest words"));
}

void TestCloudWorkspaceAccount::revokedSessionIsExplainedUntilDismissedOrSignedIn_data() {
    QTest::addColumn<bool>("dismiss"); // else sign in again
    QTest::newRow("dismissed") << true;
    QTest::newRow("signed in again") << false;
}

void TestCloudWorkspaceAccount::revokedSessionIsExplainedUntilDismissedOrSignedIn() {
    QFETCH(bool, dismiss);
    BrandResources::registerFonts();
    // The order matters: user, identity and session are set up first, and only then is the store
    // made, so that it can start out from Ada's stored session.
    test::AccountStoreFixture f;
    const CloudUser ada = f.service.addUser(QStringLiteral("ada@example.com"));
    f.service.addIdentity(ada.id, QStringLiteral("apple"), QStringLiteral("ada-apple"));
    f.storeSession(f.service.issueTokens(ada.id), ada);
    CloudAccountStore& store = f.makeStore();
    CloudWorkspaceAccount account(store);
    SettingsStore settings(f.folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    WorkspaceView view(*f.library, *f.playback, account, settings, {}, {}, WorkspaceDialogs::native());
    view.resize(1040, 720);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    WorkspaceSidebar& sidebar = *view.sidebar();
    QVERIFY(!sidebar.isSignInAgainShown());

    // The service ends the session: the account's scripts leave the window, and the window says why.
    f.service.expireAccessTokens(ada.id);
    // Both kinds of token have to go. With only the access token expired, a refresh token could
    // still fetch a new one and the session would live on.
    f.service.revokeRefreshTokens(ada.id);
    // The refresh itself succeeds: a session the service has ended is an outcome the store handles
    // and reports through the banner, not a failed task.
    QVERIFY(test::runTask(store.refresh()).succeeded());
    QCOMPARE(sidebar.accountButton()->text(), QStringLiteral("Sign In"));
    QVERIFY(sidebar.isSignInAgainShown());
    QVERIFY(sidebar.signInAgainBanner()->isVisible());
    QCOMPARE(sidebar.signInAgainBanner()->message(), QStringLiteral("You need to sign in again."));

    if (dismiss) {
        QTest::mouseClick(sidebar.dismissSignInAgainButton(), Qt::LeftButton);
    } else {
        // The browser answers with the same provider and subject that were linked to Ada above, so
        // the service finds her account again and the button shows her address.
        f.service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
        const auto signedIn = test::runTask(f.signInThroughBrowser(QStringLiteral("apple"), false));
        QVERIFY2(signedIn.succeeded(), signedIn.errorText().c_str());
        QCOMPARE(sidebar.accountButton()->text(), QStringLiteral("ada@example.com"));
    }
    QVERIFY(!sidebar.isSignInAgainShown());
    // Both ways must clear the message in the store as well as hide the banner; a message left
    // there could bring the banner back.
    QVERIFY(!store.signInAgainMessage());
}

QTEST_MAIN(TestCloudWorkspaceAccount)
#include "tst_cloudworkspaceaccount.moc"
