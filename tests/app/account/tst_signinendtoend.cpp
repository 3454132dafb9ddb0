#include "AccountSheetFixture.h"
#include "platform/DesktopBrowserSession.h"
#include "platform/SingleInstanceChannel.h"

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <optional>
#include <vector>

using quillora::DesktopBrowserSession;
using quillora::NativeAccountBrowser;
namespace SecretKey = quillora::SecretKey;
using quillora::SessionBinding;
using quillora::SingleInstanceChannel;
using quillora::UserError;
using quillora::test::AccountSheetFixture;
using quillora::test::FakeAccountService;
using quillora::test::LoopbackTransport;
using quillora::test::TempFolder;

namespace {

// The browser and the desktop: the start URL is opened at the fake service, and the callback address it
// redirects to starts a second process of the real executable, which hands it to this one. The runtime folder
// given to that process decides where it looks for the running instance.
struct Desktop {
    FakeAccountService* service = nullptr;
    QString runtimeFolder;
    bool tamperState = false;
    NativeAccountBrowser* browser = nullptr;
    std::vector<QUrl> opened;
    QString redirect;
    QProcess secondProcess;
    std::vector<QCoro::Task<void>> browsing;

    DesktopBrowserSession::URLOpener opener() {
        return [this](const QUrl& url) {
            opened.push_back(url);
            browsing.push_back(browse(url));
            return true;
        };
    }

    QCoro::Task<void> browse(QUrl startURL) {
        const QUrl atService = LoopbackTransport::mapped(startURL, service->baseURL());
        const QString location = co_await FakeAccountService::openInBrowser(atService);
        redirect = location;
        QUrl callback(location);
        if (!SingleInstanceChannel::isCallbackURL(location)) {
            // Nothing will come back: end the attempt rather than wait for the test's timeout.
            browser->cancel();
            co_return;
        }
        if (tamperState) {
            QUrlQuery query(callback);
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), QStringLiteral("tampered-state"));
            callback.setQuery(query);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        secondProcess.setProcessEnvironment(environment);
        secondProcess.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {QString::fromLatin1(callback.toEncoded())});
    }
};

// The application's two calls of the store, as the account sheet makes them.
QCoro::Task<QUrl> startURL(quillora::CloudAccountStore* store, QString provider, QString challenge, QString state,
                           SessionBinding expected, bool linking) {
    if (!linking) {
        co_return store->makeSignInURL(provider, challenge, state, expected);
    }
    const QUrl url = co_await store->makeLinkURL(provider, challenge, state, expected);
    co_return url;
}

QCoro::Task<void> exchangeCode(quillora::CloudAccountStore* store, QString code, QString verifier,
                               SessionBinding expected, bool linking) {
    const QString redirectURI = quillora::AccountSheet::kRedirectURI;
    co_await store->completeSignIn(code, verifier, redirectURI, expected, linking);
}

} // namespace

// A browser sign-in over every real piece but the browser: the account store talks to the fake service, the
// callback comes back through the single-instance channel from a second process of the application, and the
// store completes with the code.
class TestSignInEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void signInThroughTheDesktop_data() {
        QTest::addColumn<bool>("linking");
        QTest::addColumn<bool>("tamperState");
        QTest::newRow("sign in") << false << false;
        QTest::newRow("link another provider") << true << false;
        QTest::newRow("sign in, callback with a wrong state") << false << true;
        QTest::newRow("link, callback with a wrong state") << true << true;
    }

    void signInThroughTheDesktop() {
        QFETCH(bool, linking);
        QFETCH(bool, tamperState);
        AccountSheetFixture f(0, linking);
        QVERIFY(f.ok);
        const QString provider = linking ? QStringLiteral("apple") : QStringLiteral("google");
        const QString subject = linking ? QStringLiteral("ada-apple") : QStringLiteral("grace@example.com");
        f.service.setBrowserIdentity(provider, subject);
        const auto accessBefore = f.secrets->string(SecretKey::accessToken);
        const auto refreshBefore = f.secrets->string(SecretKey::refreshToken);
        const auto accountBefore = f.library->accountID();

        // Listening where the application looks for its running instance.
        TempFolder runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        SingleInstanceChannel channel(runtime.filePath(QStringLiteral("quillora-rivuder.callback")));
        QVERIFY(channel.listen());
        QSignalSpy arrived(&channel, &SingleInstanceChannel::callbackReceived);

        Desktop desktop;
        desktop.runtimeFolder = runtime.path();
        desktop.tamperState = tamperState;
        desktop.service = &f.service;
        NativeAccountBrowser browser(DesktopBrowserSession::factory(&channel, desktop.opener()));
        desktop.browser = &browser;
        f.service.clearRequests();

        quillora::CloudAccountStore& store = *f.store;
        const SessionBinding expected = store.sessionBinding();
        const auto outcome = quillora::test::runTask(browser.authenticate(
            [&store, provider, linking, expected](QString challenge, QString state) {
                return startURL(&store, provider, std::move(challenge), std::move(state), expected, linking);
            },
            [&store, linking, expected](QString code, QString verifier) {
                return exchangeCode(&store, std::move(code), std::move(verifier), expected, linking);
            }));

        // The browser went to the service's https page and was sent back to the application.
        QCOMPARE(desktop.opened.size(), 1u);
        QCOMPARE(desktop.opened.front().scheme(), QStringLiteral("https"));
        QVERIFY2(desktop.redirect.startsWith(QStringLiteral("raveririruvivaz://auth/callback?")),
                 qPrintable(desktop.redirect));
        // The second process may have ended while the sign-in was still running the event loop; waiting on a
        // process that has already finished reports false.
        QVERIFY(desktop.secondProcess.state() == QProcess::NotRunning || desktop.secondProcess.waitForFinished(20000));
        QCOMPARE(desktop.secondProcess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(desktop.secondProcess.exitCode(), 0);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(QUrlQuery(QUrl(arrived.first().first().toString())).queryItemValue(QStringLiteral("state")) ==
                     QStringLiteral("tampered-state"),
                 tamperState);
        QVERIFY(!browser.isAuthenticating());

        if (tamperState) {
            const auto error = outcome.errorAs<UserError>();
            QVERIFY2(error, outcome.errorText().c_str());
            QCOMPARE(QString::fromStdString(error->what()),
                     QStringLiteral("The sign-in response could not be verified. Please try again."));
            // The code was never redeemed, and nothing of a session changed here.
            QCOMPARE(f.service.requestCount(FakeAccountService::kExchangePath), 0);
            QCOMPARE(f.service.requestCount(FakeAccountService::kPullPath), 0);
            QCOMPARE(f.secrets->string(SecretKey::accessToken), accessBefore);
            QCOMPARE(f.secrets->string(SecretKey::refreshToken), refreshBefore);
            QCOMPARE(f.library->accountID(), accountBefore);
            QCOMPARE(store.user().has_value(), linking);
            QCOMPARE(f.service.identityOwner(provider, subject), std::optional<QUuid>());
            return;
        }

        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QTRY_VERIFY(!store.isBusy());
        QCOMPARE(f.service.requestCount(FakeAccountService::kExchangePath), 1);
        QVERIFY(store.user().has_value());
        const QUuid owner = store.user()->id;
        if (linking) {
            QCOMPARE(owner, f.user.id);
        } else {
            QCOMPARE(store.user()->email, subject);
        }
        QCOMPARE(f.service.identityOwner(provider, subject), std::optional(owner));

        // Tokens: a new working pair in the secret store.
        const auto access = f.secrets->string(SecretKey::accessToken);
        const auto refresh = f.secrets->string(SecretKey::refreshToken);
        QVERIFY(access && refresh);
        QVERIFY(access != accessBefore);
        QVERIFY(refresh != refreshBefore);
        QVERIFY(f.service.isAccessTokenValid(*access));
        QVERIFY(f.service.isRefreshTokenValid(*refresh));

        // The library in the account's scope, and a sync of it reached the service with the new token.
        QCOMPARE(f.library->accountID(), std::optional(owner));
        const auto pulls = f.service.requests(FakeAccountService::kPullPath);
        QVERIFY(!pulls.isEmpty());
        QCOMPARE(pulls.last().header("Authorization").value_or(QByteArray()), "Bearer " + access->toUtf8());
        QVERIFY(store.syncStatus().startsWith(QStringLiteral("Synced")));
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TestSignInEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signinendtoend.moc"
