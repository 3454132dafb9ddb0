/*
 * Drives a real account sheet, store and library through clicks, keys and direct calls, and
 * compares what the sheet shows with what the fake service received. Each test builds its own
 * fixture and presents the sheet. A browser sign-in halts at a captured session until the test
 * browses it, closes its window or calls its completion. Requests finish asynchronously, so tests
 * poll with QTRY checks until the sheet or the store is idle before they compare the outcome.
 */
#include "AccountSheetFixture.h"
#include "account/AccountCard.h"
#include "library/StorableLibrary.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "widgets/DisclosureGroup.h"
#include "widgets/PlainTextButton.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalSpy>

using namespace quillora;
using namespace quillora::test;

namespace {

// Every text the sheet shows right now, in widget order.
QStringList shownTexts(const AccountSheet& sheet) {
    QStringList texts;
    for (QWidget* widget : sheet.findChildren<QWidget*>()) {
        // Visibility is asked relative to the sheet, so a label inside a hidden card or a
        // collapsed group is left out even if the label itself was never hidden.
        if (!widget->isVisibleTo(&sheet)) {
            continue;
        }
        // The casts are tried in order and the first match wins, so a widget adds one text at
        // most. Widgets that match none, such as plain containers, add nothing.
        if (auto* label = qobject_cast<BrandLabel*>(widget)) {
            texts.append(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts.append(button->text());
        } else if (auto* plain = qobject_cast<QLabel*>(widget)) {
            texts.append(plain->text());
        }
    }
    return texts;
}

// The action controls of the card on screen.
QList<QWidget*> actionControls(const AccountSheet& sheet) {
    if (sheet.signInCard()->isVisibleTo(&sheet)) {
        return {sheet.appleButton(), sheet.googleButton()};
    }
    // The link buttons are listed even while their group is collapsed, because callers ask whether
    // they are enabled, not whether they can be seen.
    QList<QWidget*> controls{sheet.syncButton(), sheet.signOutButton(), sheet.linkAppleButton(),
                             sheet.linkGoogleButton(), sheet.deleteButton()};
    // The list is a snapshot: the add button is in it only if the guest block is offered at the
    // time of the call, which makes six controls instead of five.
    if (sheet.guestScriptsBlock()->isVisibleTo(&sheet)) {
        controls.append(sheet.addScriptsButton());
    }
    return controls;
}

// True when each control has the wanted state, and also for an empty list. isEnabled is false
// under a disabled parent too, so it makes no difference whether the sheet disables a button or
// the card around it.
bool allEnabled(const QList<QWidget*>& controls, bool enabled) {
    return std::all_of(controls.cbegin(), controls.cend(), [enabled](QWidget* w) { return w->isEnabled() == enabled; });
}

// Finds a button by its exact text and answers nullptr when none matches or the match is no
// QPushButton. The fixture's click then fails its own check on the null widget.
QPushButton* confirmationButton(QMessageBox* box, const QString& title) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test of its own, after the slot of the same name with the
// suffix _data, which builds its rows. The fixture's helpers use QVERIFY as well; a failure there
// is recorded but leaves only the helper, so the test body goes on after it.
class TestAccountSheet : public QObject {
    Q_OBJECT
private slots:

    void textsAndCardPerState_data();
    void textsAndCardPerState();
    void refreshesWhenShown();
    void everyActionWaitsWhileBusy_data();
    void everyActionWaitsWhileBusy();
    void signInThroughTheBrowser();
    void doubleClickStartsOneAttempt();
    void signInFailureShowsItsSentence_data();
    void signInFailureShowsItsSentence();
    void failureOfAnOvertakenSessionIsDropped();
    void linkingFromTheSignedInCard();
    void linkOfAnotherAccountsIdentityIsRefused();
    void closingCancelsTheAttempt_data();
    void closingCancelsTheAttempt();
    void errorAndNoticePrecedence_data();
    void errorAndNoticePrecedence();
    void guestScriptsBlock_data();
    void guestScriptsBlock();
    void guestOfferFollowsTheGuestLibrary();
    void addingScriptsNotices_data();
    void addingScriptsNotices();
    void addingScriptsShowsTheLibraryError();
    void signingOutClearsTheLines();
    void deletionGoesThroughTheConfirmation();
    void failedDeletionShowsTheStoreError();
    void signInWithTheServiceAtItsLoopbackAddress();
    void revokedSessionAsksToSignInAgain();
    void unreachableServiceIsSaidWhenItHappens();
    void aLaterSyncOvertakesAnOlderOutcome_data();
    void aLaterSyncOvertakesAnOlderOutcome();
};

void TestAccountSheet::textsAndCardPerState_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("expected");
    // Texts expected in both states; each row appends those of its own card. The test asks whether
    // they are contained, so their order does not matter.
    const QStringList common{QStringLiteral("Your Quillora account"), QStringLiteral("Every device."),
                             QStringLiteral("Done"),
                             QStringLiteral("Microphone audio stays on this computer. Signing in syncs your "
                                            "scripts and settings.")};
    QTest::newRow("signed out") << false
                                << (common + QStringList{QStringLiteral("Bring your scripts with you"),
                                                         QStringLiteral("Use the same account on iPhone, Android, "
                                                                        "Mac, Linux, and the web."),
                                                         QStringLiteral("Continue with Apple"),
                                                         QStringLiteral("Continue with Google")});
    // The link buttons are absent from this row because their group starts collapsed; the test
    // opens it and checks their titles itself.
    QTest::newRow("signed in") << true
                               << (common + QStringList{QStringLiteral("ada.lovelace@example.com"),
                                                        QStringLiteral("Sync now"), QStringLiteral("Sign out"),
                                                        QStringLiteral("Connect another sign-in method"),
                                                        QStringLiteral("Delete account…")});
}

void TestAccountSheet::textsAndCardPerState() {
    QFETCH(bool, signedIn);
    QFETCH(QStringList, expected);
    AccountSheetFixture f(0, signedIn);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;

    QCOMPARE(sheet.size(), QSize(AccountSheet::kWidth, AccountSheet::kHeight));
    QVERIFY(sheet.isModal());
    // isVisible is meaningful here because present waited for both the window and the sheet to be
    // exposed.
    QCOMPARE(sheet.signInCard()->isVisible(), !signedIn);
    QCOMPARE(sheet.signedInCard()->isVisible(), signedIn);
    const QStringList texts = shownTexts(sheet);
    for (const QString& text : expected) {
        QVERIFY2(texts.contains(text), qPrintable(text));
    }
    // Nothing of the other card, no busy row, no lines.
    QVERIFY(!texts.contains(signedIn ? QStringLiteral("Continue with Apple") : QStringLiteral("Sync now")));
    QVERIFY(!sheet.busyRow()->isVisible());
    QVERIFY(!sheet.errorLine()->isVisible());
    QVERIFY(!sheet.noticeLine()->isVisible());
    if (signedIn) {
        // The links wait in the collapsed group; the status is the store's.
        QVERIFY(!sheet.linkGroup()->isExpanded());
        QVERIFY(!sheet.linkAppleButton()->isVisible());
        // The header has to be clicked first: the links are hidden until then, and the fixture's
        // click refuses a widget that is not visible.
        f.click(sheet.linkGroup()->header());
        QVERIFY(sheet.linkAppleButton()->isVisible());
        QCOMPARE(sheet.linkAppleButton()->text(), QStringLiteral("Link Apple"));
        QCOMPARE(sheet.linkGoogleButton()->text(), QStringLiteral("Link Google"));
        // The label is compared with the store's own text, then only with its beginning, so what
        // follows "Synced" is not fixed by the test.
        QCOMPARE(sheet.statusLabel()->text(), f.store->syncStatus());
        QVERIFY(sheet.statusLabel()->text().startsWith(QStringLiteral("Synced")));
    }
}

void TestAccountSheet::refreshesWhenShown() {
    AccountSheetFixture f(0, true);
    QVERIFY(f.ok);
    // A stored session alone sends no account request. The count must be 0 here and exactly 1
    // after present, so a sheet that checked twice on opening would fail with 2.
    QCOMPARE(f.service.requestCount(FakeAccountService::kMePath), 0);
    f.present();
    QCOMPARE(f.service.requestCount(FakeAccountService::kMePath), 1);
}

void TestAccountSheet::everyActionWaitsWhileBusy_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("source");
    // Two account states with two sources each give four rows. Adding scripts needs an account, so
    // its row comes separately and makes five.
    for (const bool signedIn : {false, true}) {
        QTest::addRow("store, %s", signedIn ? "signed in" : "signed out") << signedIn << QStringLiteral("store");
        QTest::addRow("browser, %s", signedIn ? "signed in" : "signed out") << signedIn << QStringLiteral("browser");
    }
    QTest::newRow("adding scripts") << true << QStringLiteral("adding");
}

void TestAccountSheet::everyActionWaitsWhileBusy() {
    QFETCH(bool, signedIn);
    QFETCH(QString, source);
    // One guest script lets the signed-in card offer its add button, which the last row clicks and
    // the other signed-in rows check along with the rest.
    AccountSheetFixture f(1, signedIn);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    // Taken once while idle and reused, so the same widgets are compared before, during and after
    // the busy time even if the set on screen changes.
    const QList<QWidget*> controls = actionControls(sheet);
    QVERIFY(allEnabled(controls, true));
    QVERIFY(!sheet.busy());

    std::shared_ptr<ResponseGate> push;
    if (source == QLatin1String("store")) {
        // The flag is set directly, without a request, so it stays up for exactly as long as the
        // test needs.
        f.store->setBusy(true);
    } else if (source == QLatin1String("browser")) {
        // The attempt stays open because nothing completes its session. The start is asynchronous,
        // so the next line polls until the factory has built one.
        sheet.authenticate(QStringLiteral("google"), signedIn);
        QTRY_COMPARE(f.built.size(), std::size_t(1));
        QVERIFY(sheet.browser().isAuthenticating());
    } else {
        // The sync after the adoption waits for the service.
        push = f.service.holdNext(FakeAccountService::kPushPath);
        // The gate is placed before the click; placed later, the push might already be answered
        // and the busy state gone before it could be checked.
        f.click(sheet.addScriptsButton());
        QVERIFY(sheet.addingScripts());
        QCOMPARE(sheet.addScriptsButton()->text(), QStringLiteral("Adding scripts…"));
    }
    QVERIFY(sheet.busy());
    QVERIFY(allEnabled(controls, false));

    if (source == QLatin1String("store")) {
        f.store->setBusy(false);
    } else if (source == QLatin1String("browser")) {
        // Closing the window completes the session with an error, which is enough to end the
        // browser's part; no callback is needed.
        f.lastSession().closeWindow();
        QTRY_VERIFY(!sheet.browser().isAuthenticating());
    } else {
        push->open();
        QTRY_VERIFY(!sheet.addingScripts());
        QCOMPARE(sheet.addScriptsButton()->text(), QStringLiteral("Add scripts from this computer"));
    }
    // Polled, because the store may still be finishing its sync when the sheet's own flag has
    // already dropped.
    QTRY_VERIFY(!sheet.busy());
    QVERIFY(allEnabled(controls, true));
}

// Follows one sign-in from the click to a synced account: the start URL, the redirect, the code
// exchange, the library's scope and at last the card on screen.
void TestAccountSheet::signInThroughTheBrowser() {
    AccountSheetFixture f(0, false);
    QVERIFY(f.ok);
    // Without an identity for the provider the fake service would redirect with an error and no
    // account would be made.
    f.service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("grace@example.com"));
    f.present();
    AccountSheet& sheet = *f.sheet;

    f.click(sheet.googleButton());
    QTRY_COMPARE(f.built.size(), std::size_t(1));
    FakeBrowserSession& session = f.lastSession();
    QCOMPARE(session.starts, 1);
    QCOMPARE(session.startURL.host(), QStringLiteral("accounts.test"));
    QCOMPARE(session.startURL.path(), QStringLiteral("/api/v1/auth/connect/start"));
    QCOMPARE(session.query(QStringLiteral("provider")), QStringLiteral("google"));
    // The same callback address is checked again in the body of the exchange, so both ends of the
    // sign-in must name one redirect.
    QCOMPARE(session.query(QStringLiteral("redirect_uri")), QStringLiteral("raveririruvivaz://auth/callback"));
    // The busy row while the browser waits.
    QVERIFY(sheet.busyRow()->isVisible());
    QCOMPARE(sheet.busyRow()->accessibleName(), QStringLiteral("Finish signing in in your browser. This account "
                                                               "panel will update when you return."));
    // Nothing has completed the session yet, so the action must still be running; this is the
    // state that the waits below see end.
    QVERIFY(sheet.performingAction());

    f.browse(session);
    // The user can appear before the action and the sync after it have ended, so the three
    // conditions are awaited in turn. Reading the status after the first wait alone could catch a
    // sync in progress.
    QTRY_VERIFY(f.store->user().has_value());
    QTRY_VERIFY(!sheet.performingAction());
    QTRY_VERIFY(!f.store->isBusy());
    // The service took the code with the proof's verifier and made the account.
    QCOMPARE(f.store->user()->email, QStringLiteral("grace@example.com"));
    QCOMPARE(f.service.identityOwner(QStringLiteral("google"), QStringLiteral("grace@example.com")),
             std::optional(f.store->user()->id));
    const auto exchanges = f.service.requests(FakeAccountService::kExchangePath);
    // Exactly one exchange, which also makes first() below valid; on an empty list it must not be
    // called.
    QCOMPARE(exchanges.size(), 1);
    const auto body = nlohmann::json::parse(exchanges.first().body.toStdString());
    QCOMPARE(QString::fromStdString(body.at("redirect_uri")), QStringLiteral("raveririruvivaz://auth/callback"));
    // The library has to follow the store into the account's scope; an empty account ID here would
    // mean that it was still working on the guest's scripts.
    QCOMPARE(f.library->accountID(), std::optional(f.store->user()->id));
    QVERIFY(f.store->syncStatus().startsWith(QStringLiteral("Synced")));

    QVERIFY(sheet.signedInCard()->isVisible());
    QVERIFY(!sheet.signInCard()->isVisible());
    QCOMPARE(sheet.emailLabel()->text(), QStringLiteral("grace@example.com"));
    QVERIFY(!sheet.busyRow()->isVisible());
    QVERIFY(!sheet.errorLine()->isVisible());
}

void TestAccountSheet::doubleClickStartsOneAttempt() {
    AccountSheetFixture f(0, false);
    QVERIFY(f.ok);
    f.service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("grace@example.com"));
    f.present();
    AccountSheet& sheet = *f.sheet;
    // Together with the click below, the button is pressed again while its first attempt runs. The
    // fixture's click checks that the button is visible, not that it is enabled, so the mouse
    // event is sent to a disabled button too.
    QTest::mouseDClick(sheet.googleButton(), Qt::LeftButton);
    f.click(sheet.googleButton());
    // Even a call past the disabled buttons starts nothing while one runs.
    sheet.authenticate(QStringLiteral("apple"), false);
    QTRY_COMPARE(f.built.size(), std::size_t(1));
    // The provider tells which call won: "google" shows that the direct call for Apple did not
    // replace the running attempt.
    QCOMPARE(f.lastSession().query(QStringLiteral("provider")), QStringLiteral("google"));
    // Not "A sign-in window is already open.": the second click never reached the browser.
    QVERIFY(!sheet.actionError());
    QVERIFY(!sheet.errorLine()->isVisible());

    // The one attempt runs to its end, and nothing else was started on the way.
    f.browse(*f.built.back());
    QTRY_VERIFY(!sheet.busy());
    // Counted again after the end, since a second attempt that had merely been queued would start
    // only once the first was over.
    QCOMPARE(f.built.size(), std::size_t(1));
    QCOMPARE(f.service.requestCount(FakeAccountService::kExchangePath), 1);
    QCOMPARE(f.store->user()->email, QStringLiteral("grace@example.com"));
    QVERIFY(!sheet.actionError());
}

void TestAccountSheet::signInFailureShowsItsSentence_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("window closed") << QStringLiteral("closed") << QStringLiteral("Sign-in was cancelled.");
    QTest::newRow("browser did not open")
        << QStringLiteral("no start") << QStringLiteral("The system browser could not open sign-in.");
    QTest::newRow("wrong state") << QStringLiteral("state")
                                 << QStringLiteral("The sign-in response could not be verified. Please try again.");
    // An empty sentence leaves the wording open: the test then checks that some error is set and
    // that the sheet shows it.
    QTest::newRow("exchange refused") << QStringLiteral("exchange") << QString();
}

void TestAccountSheet::signInFailureShowsItsSentence() {
    QFETCH(QString, failure);
    QFETCH(QString, sentence);
    AccountSheetFixture f(0, false);
    QVERIFY(f.ok);
    // The session factory reads this flag as it builds a session, so it has to be set before the
    // click.
    f.sessionsStart = failure != QLatin1String("no start");
    f.present();
    AccountSheet& sheet = *f.sheet;

    f.service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("grace@example.com"));
    if (failure == QLatin1String("exchange")) {
        // The browser part of this row succeeds; only the exchange that follows it is answered
        // with 400.
        f.service.failNext(FakeAccountService::kExchangePath, FakeAccountService::detail(400, "bad code"));
    }
    f.click(sheet.appleButton());
    QTRY_COMPARE(f.built.size(), std::size_t(1));
    FakeBrowserSession& session = f.lastSession();
    // The "no start" row has no branch here, because start() has already answered false and the
    // attempt fails without further help.
    if (failure == QLatin1String("closed")) {
        session.closeWindow();
    } else if (failure == QLatin1String("state")) {
        // The callback has the right form and a code, but its state is not the one this attempt
        // sent, so it has to be refused.
        session.completion(QStringLiteral("raveririruvivaz://auth/callback?code=c&state=other"), nullptr);
    } else if (failure == QLatin1String("exchange")) {
        f.browse(session);
    }
    QTRY_VERIFY(!sheet.performingAction());
    // Checked before the optional is dereferenced below; QVERIFY leaves the test when it fails.
    QVERIFY(sheet.actionError());
    if (!sentence.isEmpty()) {
        QCOMPARE(*sheet.actionError(), sentence);
    }
    QVERIFY(sheet.errorLine()->isVisible());
    // Compared with the sheet's own error rather than the row's sentence, so the row without fixed
    // wording is covered as well.
    QCOMPARE(sheet.errorText()->text(), *sheet.actionError());
    QVERIFY(sheet.errorText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(!f.store->user());
    QVERIFY(sheet.signInCard()->isVisible());
    QVERIFY(sheet.appleButton()->isEnabled());

    // The next action starts by clearing the line.
    f.sessionsStart = true;
    // With the flag back to true this attempt stays open in its browser, so no new failure can
    // fill the line before the checks.
    f.click(sheet.googleButton());
    QVERIFY(!sheet.actionError());
    QVERIFY(!sheet.errorLine()->isVisible());
}

void TestAccountSheet::failureOfAnOvertakenSessionIsDropped() {
    AccountSheetFixture f(0, true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    sheet.linkGroup()->setExpanded(true);
    // The group was opened by a call because it is not what is tested here, but the link button
    // must be visible for this click.
    f.click(sheet.linkAppleButton());
    QTRY_COMPARE(f.built.size(), std::size_t(1));
    // Signed out meanwhile (from the menu, say): the link's failure belongs to the old session.
    sheet.signOut();
    QTRY_VERIFY(!f.store->user());
    // The cancellation arrives when the account that asked for the link is already gone. With the
    // account still signed in, the same closing shows "Sign-in was cancelled.", as the precedence
    // test has it.
    f.lastSession().closeWindow();
    QTRY_VERIFY(!sheet.performingAction());
    QVERIFY(!sheet.actionError());
    QVERIFY(!sheet.errorLine()->isVisible());
}

void TestAccountSheet::linkingFromTheSignedInCard() {
    AccountSheetFixture f(0, true);
    QVERIFY(f.ok);
    f.service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("ada-google"));
    f.present();
    AccountSheet& sheet = *f.sheet;
    // Kept from before the link to show that the generation grows although the user's ID stays the
    // same: new tokens count as a new session.
    const std::int64_t generation = f.store->generation();
    sheet.linkGroup()->setExpanded(true);
    f.click(sheet.linkGoogleButton());
    QTRY_COMPARE(f.built.size(), std::size_t(1));
    // Linking first asks the service where to begin, so this one request must have been made by
    // the time a browser session exists.
    QCOMPARE(f.service.requestCount(FakeAccountService::kLinkStartPath), 1);
    FakeBrowserSession& session = f.lastSession();
    // The page the service chose, at its public address.
    QCOMPARE(session.startURL.scheme(), QStringLiteral("https"));
    QCOMPARE(session.startURL.host(), QStringLiteral("accounts.test"));
    QVERIFY(session.startURL.query().contains(QStringLiteral("link_request=")));
    QCOMPARE(session.query(QStringLiteral("provider")), QStringLiteral("google"));
    QVERIFY(sheet.busyRow()->isVisible());

    f.browse(session);
    QTRY_VERIFY(!sheet.performingAction());
    // The sheet's action and the store's work end separately, so both are awaited before tokens
    // and identity are compared.
    QTRY_VERIFY(!f.store->isBusy());
    QCOMPARE(f.service.requestCount(FakeAccountService::kExchangePath), 1);
    // The same account with new tokens, and the identity is now the account's.
    QCOMPARE(f.store->user()->id, f.user.id);
    QCOMPARE(f.service.identityOwner(QStringLiteral("google"), QStringLiteral("ada-google")), std::optional(f.user.id));
    QVERIFY(f.store->generation() > generation);
    QVERIFY(!sheet.actionError());
}

void TestAccountSheet::linkOfAnotherAccountsIdentityIsRefused() {
    AccountSheetFixture f(0, true);
    QVERIFY(f.ok);
    const CloudUser other = f.service.addUser(QStringLiteral("someone.else@example.com"));
    // The identity belongs to the other account before the link begins; that ownership is what
    // makes the service refuse it.
    f.service.addIdentity(other.id, QStringLiteral("apple"), QStringLiteral("shared-apple-id"));
    f.service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("shared-apple-id"));
    f.present();
    AccountSheet& sheet = *f.sheet;
    // Remembered to show that the refusal leaves the stored token alone. If none were stored, this
    // would be an empty string and the later comparison with the missing value would fail, so
    // absence cannot pass unnoticed.
    const QString storedAccess = f.secrets->string(SecretKey::accessToken).value_or(QString());
    // The whole line is kept, because after the refusal the sheet has to show exactly this status
    // again.
    const QString statusBefore = sheet.statusLabel()->text();
    QVERIFY(statusBefore.startsWith(QStringLiteral("Synced ")));
    sheet.linkGroup()->setExpanded(true);
    f.click(sheet.linkAppleButton());
    QTRY_COMPARE(f.built.size(), std::size_t(1));
    f.browse(f.lastSession());
    QTRY_VERIFY(!sheet.performingAction());
    QCOMPARE(sheet.actionError(),
             std::optional<QString>(QStringLiteral("That sign-in identity already belongs to another account.")));
    QCOMPARE(sheet.errorText()->text(), *sheet.actionError());
    // Nothing is in flight any more, and the status says so.
    QTRY_VERIFY(!f.store->isBusy());
    QCOMPARE(sheet.statusLabel()->text(), statusBefore);
    // Still the same account with its own session.
    QCOMPARE(f.store->user()->id, f.user.id);
    QCOMPARE(f.secrets->string(SecretKey::accessToken), std::optional(storedAccess));
    QVERIFY(sheet.signedInCard()->isVisible());
    QVERIFY(sheet.linkAppleButton()->isEnabled());
}

void TestAccountSheet::closingCancelsTheAttempt_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Done") << QStringLiteral("done");
    QTest::newRow("Escape") << QStringLiteral("escape");
}

void TestAccountSheet::closingCancelsTheAttempt() {
    QFETCH(QString, how);
    AccountSheetFixture f(0, false);
    QVERIFY(f.ok);
    f.service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("grace@example.com"));
    f.present();
    f.click(f.sheet->googleButton());
    QTRY_COMPARE(f.built.size(), std::size_t(1));
    // Kept under its own name because the test calls its completion again after the sheet that
    // started it is gone.
    const std::shared_ptr<FakeBrowserSession> session = f.built.back();

    if (how == QLatin1String("done")) {
        f.click(f.sheet->doneButton());
    } else {
        QTest::keyClick(f.sheet.data(), Qt::Key_Escape);
    }
    // The attempt ends, its browser window is told, and the sheet is gone.
    QCOMPARE(session->cancels, 1);
    // The cancellation was compared at once, but the sheet is deleted later, so the QPointer is
    // polled until it turns null.
    QTRY_VERIFY(!f.sheet);
    // A late callback changes nothing: once every event it could have posted is handled, no exchange has begun
    // (the store turns busy the moment one does).
    QSignalSpy storeBusy(f.store.get(), &CloudAccountStore::isBusyChanged);
    // This delivers a genuine callback with a code, so an attempt that was still alive would go on
    // to the exchange.
    f.browse(*session);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(storeBusy.count(), 0);
    QCOMPARE(f.service.requestCount(FakeAccountService::kExchangePath), 0);
    QVERIFY(!f.store->user());

    // The next opening starts afresh.
    f.present();
    // present has put a new sheet into the fixture's pointer, so these checks look at fresh state
    // and not at the closed sheet.
    QVERIFY(!f.sheet->browser().isAuthenticating());
    QVERIFY(!f.sheet->performingAction());
    QVERIFY(!f.sheet->actionError());
    QVERIFY(!f.sheet->errorLine()->isVisible());
    QVERIFY(!f.sheet->busyRow()->isVisible());
    QVERIFY(f.sheet->googleButton()->isEnabled());
}

void TestAccountSheet::errorAndNoticePrecedence_data() {
    QTest::addColumn<bool>("storeError");
    QTest::addColumn<bool>("sheetError");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("shown"); // "store", "sheet" or empty
    QTest::newRow("nothing") << false << false << false << QString();
    QTest::newRow("store only") << true << false << false << QStringLiteral("store");
    QTest::newRow("sheet only") << false << true << false << QStringLiteral("sheet");
    // Both errors exist in this row, and the sheet's own must win the single error line.
    QTest::newRow("sheet before store") << true << true << false << QStringLiteral("sheet");
    // Error and notice have lines of their own: here both must be visible together, the error with
    // the store's text.
    QTest::newRow("notice with store error") << true << false << true << QStringLiteral("store");
    QTest::newRow("notice alone") << false << false << true << QString();
}

void TestAccountSheet::errorAndNoticePrecedence() {
    QFETCH(bool, storeError);
    QFETCH(bool, sheetError);
    QFETCH(bool, notice);
    QFETCH(QString, shown);
    // A guest script is made just for the notice rows, since adding it is what produces the
    // notice.
    AccountSheetFixture f(notice ? 1 : 0, true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;

    if (notice) {
        f.click(sheet.addScriptsButton());
        QTRY_VERIFY(!sheet.addingScripts());
        QTRY_VERIFY(!f.store->isBusy());
        QVERIFY(sheet.actionNotice());
    }
    if (storeError) {
        // A deletion the service refuses leaves its sentence in the store.
        f.service.failNext(FakeAccountService::kAccountPath, FakeAccountService::detail(503, "down"));
        // The confirmation is opened by a call, but the deletion itself still goes through the
        // box's button, as it would for a user.
        sheet.confirmDeletion();
        QVERIFY(sheet.deletionConfirmation());
        f.click(confirmationButton(sheet.deletionConfirmation(), QStringLiteral("Delete Account")));
        QTRY_VERIFY(f.store->errorMessage().has_value());
        QTRY_VERIFY(!f.store->isBusy());
    }
    // In the row with both errors the store's sentence is already set when the link fails, so the
    // final check shows the sheet's error taking its place.
    if (sheetError) {
        sheet.linkGroup()->setExpanded(true);
        f.click(sheet.linkAppleButton());
        QTRY_COMPARE(f.built.size(), std::size_t(1));
        f.lastSession().closeWindow();
        QTRY_VERIFY(!sheet.performingAction());
        QCOMPARE(sheet.actionError(), std::optional<QString>(QStringLiteral("Sign-in was cancelled.")));
    }

    // An empty "shown" stands for no error line at all, which includes the row where the notice is
    // alone.
    QCOMPARE(sheet.errorLine()->isVisible(), !shown.isEmpty());
    if (shown == QLatin1String("store")) {
        QCOMPARE(sheet.errorText()->text(), *f.store->errorMessage());
    } else if (shown == QLatin1String("sheet")) {
        QCOMPARE(sheet.errorText()->text(), *sheet.actionError());
    }
    QCOMPARE(sheet.noticeLine()->isVisible(), notice);
    // errorLineText must agree with the screen: none while the line is hidden, otherwise the very
    // text of the label.
    QCOMPARE(sheet.errorLineText(), shown.isEmpty() ? std::nullopt : std::optional(sheet.errorText()->text()));
}

void TestAccountSheet::guestScriptsBlock_data() {
    QTest::addColumn<int>("guestScripts");
    QTest::newRow("none") << 0;
    QTest::newRow("some") << 2;
}

void TestAccountSheet::guestScriptsBlock() {
    QFETCH(int, guestScripts);
    AccountSheetFixture f(guestScripts, true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    // The rows 0 and 2 lie on either side of the condition. The block, its explanation and its
    // button must appear or stay away together.
    QCOMPARE(sheet.guestScriptsBlock()->isVisible(), guestScripts > 0);
    const QStringList texts = shownTexts(sheet);
    QCOMPARE(texts.contains(QStringLiteral("Add scripts you wrote before signing in to this account, then sync them "
                                           "to your other devices.")),
             guestScripts > 0);
    QCOMPARE(texts.contains(QStringLiteral("Add scripts from this computer")), guestScripts > 0);
}

void TestAccountSheet::guestOfferFollowsTheGuestLibrary() {
    AccountSheetFixture f(1, true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    QVERIFY(sheet.guestScriptsBlock()->isVisible());
    const QList<ScriptDocument> guests = f.library->guestAdoptionCandidates();
    QCOMPARE(guests.size(), 1);
    // A sync from the sheet, until it brought the script with the given id.
    const auto syncUntilPulled = [&f, &sheet](const QUuid& id) {
        f.click(sheet.syncButton());
        // The document turning up in the library shows that the pull was applied. The store must
        // then become idle and pending events run, so that the sheet has redrawn before the caller
        // looks at it.
        QTRY_VERIFY(f.library->document(id).has_value());
        QTRY_VERIFY(!f.store->isBusy());
        f.settle();
    };

    // The guest script reached the account from another computer: a sync brings it, nothing is left to add.
    ScriptWire same;
    // The service's copy carries the guest script's own ID. After the sync the account holds that
    // ID too, and the guest script is no longer a candidate.
    same.clientID = guests[0].id;
    same.title = guests[0].title;
    same.content = guests[0].content;
    f.service.addScript(f.user.id, same);
    syncUntilPulled(guests[0].id);
    QVERIFY(!sheet.guestScriptsBlock()->isVisible());

    // Meanwhile the guest library gained a script (written while signed out in another session): the sheet
    // offers it at its next redraw, here after the next sync brought something else.
    const QString guestPath = f.library->directory(std::nullopt) + QStringLiteral("/library.json");
    QFile read(guestPath);
    QVERIFY(read.open(QIODevice::ReadOnly));
    // The guest library is changed through its file because the open library now works in the
    // account's scope. The sheet therefore gets no signal about it.
    StorableLibrary guest = StorableLibrary::decode(read.readAll());
    read.close();
    ScriptDocument added = guests[0];
    // The copy needs a new ID; with the old one it would be taken for the script that the account
    // already has.
    added.id = QUuid::createUuid();
    added.title = QStringLiteral("Written later");
    guest.scripts.append(added);
    QSaveFile write(guestPath);
    QVERIFY(write.open(QIODevice::WriteOnly));
    write.write(guest.encode());
    // QSaveFile replaces the target only on commit; until then the guest library on disk is
    // unchanged.
    QVERIFY(write.commit());
    syncUntilPulled(f.service.addScript(f.user.id, QStringLiteral("From elsewhere"), QStringLiteral("Text")).clientID);
    QVERIFY(sheet.guestScriptsBlock()->isVisible());

    // Adding takes the new one only; then the offer is gone.
    f.click(sheet.addScriptsButton());
    QTRY_VERIFY(!sheet.addingScripts());
    QVERIFY(!sheet.guestScriptsBlock()->isVisible());
    QCOMPARE(f.library->document(added.id)->title, QStringLiteral("Written later"));
    // Three scripts: the guest's that came by sync, "From elsewhere" and "Written later". A fourth
    // would mean that the first guest script had been added a second time.
    QCOMPARE(f.library->scripts().size(), 3);
}

void TestAccountSheet::addingScriptsNotices_data() {
    QTest::addColumn<int>("guestScripts");
    QTest::addColumn<QString>("wording"); // empty: nothing to add
    QTest::newRow("one") << 1 << QStringLiteral("Added 1 script to your account on this computer. ");
    QTest::newRow("two") << 2 << QStringLiteral("Added 2 scripts to your account on this computer. ");
    // The minus sign marks the case, and its absolute value is the number of guest scripts: -1
    // makes one script that is adopted before the sheet is asked.
    QTest::newRow("already added") << -1 << QString();
}

void TestAccountSheet::addingScriptsNotices() {
    QFETCH(int, guestScripts);
    QFETCH(QString, wording);
    AccountSheetFixture f(std::abs(guestScripts), true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    if (guestScripts < 0) {
        // Added already, behind the sheet's back: nothing is new.
        QVERIFY(sheet.guestScriptsBlock()->isVisible());
        f.library->adoptGuestScripts();
        QVERIFY(!f.library->hasGuestScripts());
        // Called directly because the button may be hidden once the library has adopted the
        // scripts, and the fixture's click fails on a hidden widget.
        sheet.addGuestScripts();
    } else {
        f.click(sheet.addScriptsButton());
    }
    QTRY_VERIFY(!sheet.addingScripts());
    QVERIFY(sheet.actionNotice());
    if (wording.isEmpty()) {
        QCOMPARE(*sheet.actionNotice(), QStringLiteral("There are no new scripts on this computer to add."));
    } else {
        // The status after the sync the adoption ran.
        QCOMPARE(*sheet.actionNotice(), wording + f.store->syncStatus() + QStringLiteral("."));
        QVERIFY(f.store->syncStatus().startsWith(QStringLiteral("Synced")));
        // Counted at the service, so a script that was merely copied into the account's local
        // library would not do: the row with 2 guests must leave 2 live scripts there.
        QCOMPARE(f.service.liveScripts(f.user.id).size(), std::size_t(guestScripts));
    }
    QVERIFY(sheet.noticeLine()->isVisible());
    QCOMPARE(sheet.noticeLine()->text(), *sheet.actionNotice());
    QCOMPARE(sheet.noticeLine()->symbol(), QStringLiteral("checkmark.circle"));
    // Having nothing to add is told as a notice too, so no row may show an error.
    QVERIFY(!sheet.errorLine()->isVisible());
    // Everything is in the account now.
    QVERIFY(!sheet.guestScriptsBlock()->isVisible());
}

void TestAccountSheet::addingScriptsShowsTheLibraryError() {
    AccountSheetFixture f(1, true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    QVERIFY(sheet.guestScriptsBlock()->isVisible());
    // The guest file is damaged after the sheet showed the block.
    const QString guestFile = f.library->directory(std::nullopt) + QStringLiteral("/library.json");
    QFile file(guestFile);
    // Truncating replaces the valid library with ten bytes that do not parse, while the sheet
    // still shows the block from its earlier look.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ not json");
    file.close();
    sheet.addGuestScripts();
    QTRY_VERIFY(!sheet.addingScripts());
    // Checked before the comparison below, since two empty optionals would also compare equal.
    QVERIFY(f.library->errorMessage());
    QCOMPARE(sheet.actionError(), f.library->errorMessage());
    QVERIFY(!sheet.actionNotice());
    QVERIFY(sheet.errorLine()->isVisible());
    QCOMPARE(sheet.errorText()->text(), *f.library->errorMessage());
}

void TestAccountSheet::signingOutClearsTheLines() {
    AccountSheetFixture f(1, true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    f.click(sheet.addScriptsButton());
    QTRY_VERIFY(!sheet.addingScripts());
    QTRY_VERIFY(!f.store->isBusy());
    // The notice must be on screen first; otherwise its absence after signing out would prove
    // nothing.
    QVERIFY(sheet.noticeLine()->isVisible());

    f.click(sheet.signOutButton());
    QTRY_VERIFY(!f.store->user());
    // Compared without waiting, so the logout request must have reached the service by the time
    // the user is gone.
    QCOMPARE(f.service.requestCount(FakeAccountService::kLogoutPath), 1);
    QVERIFY(!sheet.actionNotice());
    QVERIFY(!sheet.noticeLine()->isVisible());
    QVERIFY(sheet.signInCard()->isVisible());
    QVERIFY(!sheet.signedInCard()->isVisible());
}

void TestAccountSheet::deletionGoesThroughTheConfirmation() {
    AccountSheetFixture f(0, true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;

    f.click(sheet.deleteButton());
    QVERIFY(sheet.confirmingDeletion());
    // A QPointer turns null when the box is deleted, which is how the test notices that the
    // dismissed box is really gone.
    QPointer<QMessageBox> box = sheet.deletionConfirmation();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("Delete your Quillora account?"));
    QCOMPARE(box->informativeText(), QStringLiteral("This removes your account and synced scripts."));
    QCOMPARE(box->buttons().size(), 2);
    QPushButton* remove = confirmationButton(box, QStringLiteral("Delete Account"));
    QVERIFY(remove);
    // The role is checked apart from the text, because it tells the message box that this button
    // is the destructive one.
    QCOMPARE(box->buttonRole(remove), QMessageBox::DestructiveRole);

    // Cancelled: nothing is sent. A deletion would have turned the store busy as it began.
    QSignalSpy storeBusy(f.store.get(), &CloudAccountStore::isBusyChanged);
    QTest::keyClick(box.data(), Qt::Key_Escape);
    QTRY_VERIFY(!box);
    QVERIFY(!sheet.confirmingDeletion());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(storeBusy.count(), 0);
    QCOMPARE(f.service.requestCount(FakeAccountService::kAccountPath), 0);
    QVERIFY(f.store->user());

    // Confirmed.
    f.click(sheet.deleteButton());
    // The first box is gone by now and its pointer null, so the second click's box has to be
    // fetched anew.
    box = sheet.deletionConfirmation();
    QVERIFY(box);
    f.click(confirmationButton(box, QStringLiteral("Delete Account")));
    // The user goes first and the store may still be at work after that; the checks below wait for
    // both.
    QTRY_VERIFY(!f.store->user());
    QTRY_VERIFY(!f.store->isBusy());
    QVERIFY(!sheet.confirmingDeletion());
    const auto deletions = f.service.requests(FakeAccountService::kAccountPath);
    QCOMPARE(deletions.size(), 1);
    // The service's requests are collected by path, so the count alone would not tell a DELETE
    // from another method.
    QCOMPARE(deletions.first().method, QByteArray("DELETE"));
    QVERIFY(sheet.signInCard()->isVisible());
    QVERIFY(!sheet.errorLine()->isVisible());
}

void TestAccountSheet::failedDeletionShowsTheStoreError() {
    AccountSheetFixture f(0, true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    f.service.failNext(FakeAccountService::kAccountPath, FakeAccountService::detail(500, "down"));
    // Taken before the deletion, because a failed one must not leave the status line at some text
    // about work in progress.
    const QString statusBefore = sheet.statusLabel()->text();
    f.click(sheet.deleteButton());
    f.click(confirmationButton(sheet.deletionConfirmation(), QStringLiteral("Delete Account")));
    QTRY_VERIFY(f.store->errorMessage().has_value());
    QTRY_VERIFY(!f.store->isBusy());
    QVERIFY(f.store->user());
    QVERIFY(sheet.signedInCard()->isVisible());
    QVERIFY(sheet.errorLine()->isVisible());
    // The sentence carries the status code 500 but not the detail "down" that the service sent
    // with it.
    QCOMPARE(sheet.errorText()->text(), QStringLiteral("The server returned an error (500)."));
    // The failure stays in the store and is not copied to the sheet; the error line shows the
    // store's message because the sheet has none of its own.
    QVERIFY(!sheet.actionError());
    QCOMPARE(sheet.statusLabel()->text(), statusBefore);
}

void TestAccountSheet::signInWithTheServiceAtItsLoopbackAddress() {
    // CLOUD_BASE_URL=http://127.0.0.1:PORT, as the README gives it for a service on this computer.
    AccountSheetFixture f(0, false, true);
    QVERIFY(f.ok);
    f.service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
    f.present();
    AccountSheet& sheet = *f.sheet;

    f.click(sheet.appleButton());
    QTRY_COMPARE(f.built.size(), std::size_t(1));
    QCOMPARE(f.lastSession().startURL.scheme(), QStringLiteral("http"));
    QCOMPARE(f.lastSession().startURL.host(), QStringLiteral("127.0.0.1"));
    f.browse(f.lastSession());
    QTRY_VERIFY(f.store->user().has_value());
    QTRY_VERIFY(!sheet.performingAction());
    QVERIFY(!sheet.errorLine()->isVisible());
    QVERIFY(sheet.signedInCard()->isVisible());
    QVERIFY(f.store->syncStatus().startsWith(QStringLiteral("Synced ")));
}

void TestAccountSheet::revokedSessionAsksToSignInAgain() {
    AccountSheetFixture f(0, true);
    QVERIFY(f.ok);
    // Attaching the identity to the existing account lets the later browser sign-in find that
    // account again instead of making a new one.
    f.service.addIdentity(f.user.id, QStringLiteral("google"), QStringLiteral("ada-google"));
    f.service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("ada-google"));
    f.present();
    f.service.expireAccessTokens(f.user.id);
    // Both kinds of token must be unusable: with just the access tokens expired, a refresh could
    // renew the session and the sync would succeed.
    f.service.revokeRefreshTokens(f.user.id);

    f.click(f.sheet->syncButton());
    QTRY_VERIFY(f.sheet->signInCard()->isVisible());
    QVERIFY(f.sheet->errorLine()->isVisible());
    QCOMPARE(f.sheet->errorText()->text(), QStringLiteral("You need to sign in again."));

    // Still there in a sheet opened later, whose own account check clears the store's error.
    f.sheet->close();
    // The old sheet must be gone before present stores a new one in the fixture's only sheet
    // pointer, which the destructor uses to delete it.
    QTRY_VERIFY(!f.sheet);
    f.present();
    QVERIFY(f.sheet->signInCard()->isVisible());
    QCOMPARE(f.sheet->errorText()->text(), QStringLiteral("You need to sign in again."));

    f.click(f.sheet->googleButton());
    QTRY_COMPARE(f.built.size(), std::size_t(1));
    f.browse(f.lastSession());
    QTRY_VERIFY(f.store->user().has_value());
    QTRY_VERIFY(!f.sheet->performingAction());
    // The same ID as before the revocation shows that the user came back to the old account.
    QCOMPARE(f.store->user()->id, f.user.id);
    QVERIFY(!f.sheet->errorLine()->isVisible());
}

void TestAccountSheet::unreachableServiceIsSaidWhenItHappens() {
    AccountSheetFixture f(0, true);
    QVERIFY(f.ok);
    // Nothing listens on the discard port of the loopback address: every connection is refused.
    f.store = std::make_unique<CloudAccountStore>(
        *f.library, f.playback, AccountSheetFixture::kBaseURL,
        std::make_shared<LoopbackTransport>(AccountSheetFixture::kBaseURL, QUrl(QStringLiteral("http://127.0.0.1:9"))),
        f.secrets, [] { return QDateTime::currentDateTimeUtc(); });
    // The store was replaced before this call because present gives the sheet a reference to it; a
    // later exchange would leave the sheet with a destroyed store.
    f.present();
    AccountSheet& sheet = *f.sheet;
    const QString unreachable =
        QStringLiteral("The account service can't be reached. Your changes are kept on this computer.");

    // The check the sheet starts has failed: said at once, with nothing shown as in progress.
    QCOMPARE(sheet.statusLabel()->text(), QStringLiteral("Sync failed"));
    QCOMPARE(sheet.errorText()->text(), unreachable);
    QVERIFY(sheet.signedInCard()->isVisible());

    // The second failure leaves the same status and sentence as the first, so the labels cannot
    // tell when it has ended. The signal can, and the spy begins after the first failure to count
    // this one alone.
    QSignalSpy ended(f.store.get(), &CloudAccountStore::errorMessageChanged);
    f.click(sheet.syncButton());
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(sheet.statusLabel()->text(), QStringLiteral("Sync failed"));
    QCOMPARE(sheet.errorText()->text(), unreachable);
}

void TestAccountSheet::aLaterSyncOvertakesAnOlderOutcome_data() {
    QTest::addColumn<bool>("failedLink"); // else the notice of added scripts
    QTest::newRow("failed link") << true;
    QTest::newRow("added scripts") << false;
}

void TestAccountSheet::aLaterSyncOvertakesAnOlderOutcome() {
    QFETCH(bool, failedLink);
    // A guest script is needed only where adding it produces the older notice; the failed link
    // does without.
    AccountSheetFixture f(failedLink ? 0 : 1, true);
    QVERIFY(f.ok);
    f.present();
    AccountSheet& sheet = *f.sheet;
    QTRY_VERIFY(!f.store->isBusy());
    if (failedLink) {
        // The link fails at its first request, before a browser session would be built, so the
        // test waits for the sheet's action to end and not for a session.
        f.service.failNext(FakeAccountService::kLinkStartPath, FakeAccountService::detail(503, "down"));
        sheet.linkGroup()->setExpanded(true);
        f.click(sheet.linkAppleButton());
        QTRY_VERIFY(!sheet.performingAction());
        QVERIFY(sheet.errorLine()->isVisible());
    } else {
        f.click(sheet.addScriptsButton());
        QTRY_VERIFY(!sheet.addingScripts());
        QVERIFY(sheet.noticeLine()->isVisible());
    }
    QTRY_VERIFY(!f.store->isBusy());

    // Created once the store is idle, so the single signal counted belongs to the click below and
    // not to the sync that followed the added scripts.
    QSignalSpy synced(f.store.get(), &CloudAccountStore::syncSucceeded);
    f.click(sheet.syncButton());
    QTRY_COMPARE(synced.size(), 1);
    QTRY_VERIFY(!f.store->isBusy());
    QVERIFY(sheet.statusLabel()->text().startsWith(QStringLiteral("Synced ")));
    // Both lines are checked in both rows: the later success has to clear the older outcome,
    // whichever line it was on.
    QVERIFY(!sheet.errorLine()->isVisible());
    QVERIFY(!sheet.noticeLine()->isVisible());
}

// Supplies main with the application object that widgets need. The include after it brings in the
// meta-object code, because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAccountSheet)
#include "tst_accountsheet.moc"
