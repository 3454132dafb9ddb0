#include "InMemoryCloudTransport.h"
#include "TestSupport.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "theme/BrandResources.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "workspace/CloudWorkspaceAccount.h"
#include "workspace/WorkspaceDialogs.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceReaderControls.h"
#include "workspace/WorkspaceSidebar.h"
#include "workspace/WorkspaceView.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace quillora;

// The workspace over the real account store: signing in and out switches the caption, the account
// button and the library's scope, and the guest's unsaved new script waits for the guest scope.
class TestCloudWorkspaceAccount : public QObject {
    Q_OBJECT
private slots:
    void followsTheStore();
};

void TestCloudWorkspaceAccount::followsTheStore() {
    BrandResources::registerFonts();
    test::TempFolder folder;
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ScriptLibrary library(folder.filePath(QStringLiteral("library")));
    PlaybackController playback;
    CloudAccountStore store(library, playback, QUrl(QStringLiteral("https://api.test")),
                            std::make_shared<test::InMemoryCloudTransport>(), std::make_shared<MemorySecretStore>(),
                            [] { return QDateTime::currentDateTimeUtc(); });
    CloudWorkspaceAccount account(store);
    QSignalSpy changes(&account, &WorkspaceAccount::userChanged);
    WorkspaceView view(library, playback, account, settings, {}, {}, WorkspaceDialogs::native());
    view.resize(1040, 720);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    BrandLabel& caption = *view.editorColumn()->readerControls()->libraryCaption();
    QCOMPARE(caption.text(), QStringLiteral("ON THIS COMPUTER"));
    view.requestNewScript();
    view.setContentBinding(QStringLiteral("guest words"));

    CloudUser user;
    user.id = QUuid::createUuid();
    user.email = QStringLiteral("ada@example.com");
    store.adoptUserScope(user);
    QCoreApplication::processEvents();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(account.user(), std::optional(user));
    QCOMPARE(library.accountID(), std::optional(user.id));
    QCOMPARE(caption.text(), QStringLiteral("ACCOUNT LIBRARY"));
    QCOMPARE(view.sidebar()->accountButton()->text(), QStringLiteral("ada@example.com"));
    QCOMPARE(view.draftCache().value(QStringLiteral("guest:new")).content, QStringLiteral("guest words"));

    store.signOutLocally(store.sessionBinding());
    QCoreApplication::processEvents();
    QVERIFY(!account.user());
    QCOMPARE(caption.text(), QStringLiteral("ON THIS COMPUTER"));
    QVERIFY(view.draft() && view.draft()->isNew());
    QCOMPARE(view.draft()->content, QStringLiteral("guest words"));
}

QTEST_MAIN(TestCloudWorkspaceAccount)
#include "tst_cloudworkspaceaccount.moc"
