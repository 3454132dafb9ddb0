#pragma once

// An account sheet over a real account store and library, with the store talking to the fake account
// service and the browser sign-in using sessions the test completes. Shared by the sheet's tests.

#include "FakeAccountService.h"
#include "FakeBrowserSession.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "account/AccountCard.h"
#include "account/AccountSheet.h"
#include "account/NativeAccountBrowser.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "cloud/NetworkCloudTransport.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "theme/BrandResources.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "widgets/DisclosureGroup.h"
#include "widgets/PlainTextButton.h"
#include "json/CloudJSON.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QUrlQuery>
#include <QWidget>

#include <memory>
#include <vector>

namespace quillora::test {

// Stands between the store and the fake service as if the service lived at "https://accounts.test": requests
// go to the fake on 127.0.0.1, and the fake's own address in a reply reads as the public one. So the start URLs
// the browser sign-in opens are https, as it requires.
class LoopbackTransport final : public CloudTransporting {
public:
    LoopbackTransport(QUrl publicURL, QUrl target)
        : m_publicURL(std::move(publicURL))
        , m_target(std::move(target)) {}

    QCoro::Task<CloudResponse> data(CloudRequest request) override {
        request.url = mapped(request.url, m_target);
        const auto inner = m_inner;
        const QByteArray from = m_target.toString().toUtf8();
        const QByteArray to = m_publicURL.toString().toUtf8();
        CloudResponse response = co_await inner->data(std::move(request));
        response.data.replace(from, to);
        co_return response;
    }

    // The same URL at another scheme, host and port.
    [[nodiscard]] static QUrl mapped(QUrl url, const QUrl& to) {
        url.setScheme(to.scheme());
        url.setHost(to.host());
        url.setPort(to.port());
        return url;
    }

private:
    QUrl m_publicURL;
    QUrl m_target;
    std::shared_ptr<NetworkCloudTransport> m_inner = std::make_shared<NetworkCloudTransport>();
};

struct AccountSheetFixture {
    static inline const QUrl kBaseURL = QUrl(QStringLiteral("https://accounts.test"));
    // guestScripts: how many scripts the guest scope holds (the first-run sample is replaced). signedIn: an
    // account whose session is stored, so the store starts with it (offline) and the library in its scope.
    AccountSheetFixture(int guestScripts, bool signedIn) {
        BrandResources::registerFonts();
        ok = service.listen();
        library = std::make_unique<ScriptLibrary>(folder.filePath(QStringLiteral("library")));
        const auto samples = library->scripts();
        for (const auto& sample : samples) {
            library->deleteScript(sample.id);
        }
        for (int i = 0; i < guestScripts; ++i) {
            library->createScript(QStringLiteral("Guest script %1").arg(i + 1), QStringLiteral("Written here."));
        }
        secrets = std::make_shared<MemorySecretStore>();
        if (signedIn) {
            user = service.addUser(QStringLiteral("ada.lovelace@example.com"));
            const CloudTokenResponse tokens = service.issueTokens(user.id);
            secrets->setString(tokens.accessToken, SecretKey::accessToken);
            secrets->setString(tokens.refreshToken, SecretKey::refreshToken);
            secrets->setString(QString::fromUtf8(CloudJSON::serialize(user.toJson())), SecretKey::cachedUser);
        }
        store = std::make_unique<CloudAccountStore>(*library, playback, kBaseURL,
                                                    std::make_shared<LoopbackTransport>(kBaseURL, service.baseURL()),
                                                    secrets, [] { return QDateTime::currentDateTimeUtc(); });
        window = std::make_unique<QWidget>();
        window->resize(1040, 720);
    }

    ~AccountSheetFixture() {
        if (sheet) {
            delete sheet.data();
        }
    }

    // The browser at the start URL of a session: the fake service signs in with the provider's identity
    // and redirects to the callback, which comes back to the session. Without an identity for the provider the
    // service redirects with an error.
    void browse(FakeBrowserSession& session) {
        const auto location =
            runTask(FakeAccountService::openInBrowser(LoopbackTransport::mapped(session.startURL, service.baseURL())));
        QVERIFY2(location.succeeded(), location.errorText().c_str());
        QVERIFY2(location.value->startsWith(QStringLiteral("raveririruvivaz:")), qPrintable(*location.value));
        session.completion(*location.value, nullptr);
    }

    // Opens the sheet over the window as the application does, and waits for the account check it starts.
    void present() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        sheet = AccountSheet::present(window.get(), *store, *library, sessions());
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet.data()));
        QTRY_VERIFY(!store->isBusy());
        settle();
    }

    NativeBrowserSession::Factory sessions() {
        return [this](const QUrl& startURL, const QString&, NativeBrowserSession::Completion completion) {
            auto session = std::make_shared<FakeBrowserSession>();
            session->startURL = startURL;
            session->completion = std::move(completion);
            session->startResult = sessionsStart;
            built.push_back(session);
            return session;
        };
    }

    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    void click(QWidget* widget) const {
        QVERIFY(widget);
        QVERIFY(widget->isVisibleTo(sheet.data()));
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        settle();
    }

    [[nodiscard]] FakeBrowserSession& lastSession() const { return *built.back(); }

    TempFolder folder;
    FakeAccountService service;
    bool ok = false;
    std::unique_ptr<ScriptLibrary> library;
    PlaybackController playback;
    std::shared_ptr<MemorySecretStore> secrets;
    CloudUser user;
    std::unique_ptr<CloudAccountStore> store;
    std::unique_ptr<QWidget> window;
    QPointer<AccountSheet> sheet;
    std::vector<std::shared_ptr<FakeBrowserSession>> built;
    bool sessionsStart = true;
};

} // namespace quillora::test
