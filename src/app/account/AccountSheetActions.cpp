// The account sheet's actions: each calls the account store and shows how it went.

#include "CancellationError.h"
#include "account/AccountSheet.h"
#include "account/NativeAccountBrowser.h"
#include "cloud/CloudAccountStore.h"
#include "library/ScriptLibrary.h"
#include "platform/ApplicationSecretStore.h"
#include "workspace/WorkspaceDialogs.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

#include <exception>

namespace quillora {

namespace {

Q_LOGGING_CATEGORY(lcAccountSheet, "org.quillora.rivuder.account")

// Started and left to run: a store action that reports through the store's own published state. A failure
// that still escapes is logged, never thrown into the event loop.
QCoro::Task<void> runDetached(QCoro::Task<void> action, const char* name) {
    // Callers drop the returned task, which starts at once and runs on without them. The name is
    // kept as a bare pointer, so it must outlive the action, as a string literal does.
    try {
        co_await std::move(action);
    } catch (const std::exception& error) {
        qCWarning(lcAccountSheet) << name << "ended with" << error.what();
    }
}

QCoro::Task<QUrl> startURL(QPointer<CloudAccountStore> account, QString provider, QString challenge, QString state,
                           SessionBinding expected, bool link) {
    // The QPointer reads null once the store is destroyed. CancellationError then passes unchanged
    // through the browser's attempt to runPerform, which ends without showing an error.
    if (!account) {
        throw CancellationError();
    }
    if (!link) {
        co_return account->makeSignInURL(provider, challenge, state, expected);
    }
    const QUrl url = co_await account->makeLinkURL(provider, challenge, state, expected);
    co_return url;
}

QCoro::Task<void> exchangeCode(QPointer<CloudAccountStore> account, QString code, QString verifier,
                               SessionBinding expected, bool link) {
    if (!account) {
        throw CancellationError();
    }
    const QString redirectURI = AccountSheet::kRedirectURI;
    co_await account->completeSignIn(code, verifier, redirectURI, expected, link);
}

// Position of Delete Account in the button list that confirmDeletion builds: 0 is Delete Account,
// 1 is Cancel. Reordering that list without changing this would make the wrong button delete the
// account.
constexpr int kDeleteAccount = 0;

} // namespace

void AccountSheet::authenticate(const QString& provider, bool link) {
    // The session the click happened in; the store refuses to complete into another one.
    const SessionBinding expected = m_account.sessionBinding();
    const QPointer<CloudAccountStore> account(&m_account);
    // The operation is called before perform returns, so the raw this is still alive there. The
    // two inner callbacks can run later and hold copies and the QPointer, not the sheet.
    perform([this, account, provider, link, expected] {
        return m_browser->authenticate(
            [account, provider, link, expected](QString challenge, QString state) {
                return startURL(account, provider, std::move(challenge), std::move(state), expected, link);
            },
            [account, link, expected](QString code, QString verifier) {
                return exchangeCode(account, std::move(code), std::move(verifier), expected, link);
            });
    });
}

void AccountSheet::perform(Operation operation) {
    if (m_performingAction) {
        return;
    }
    const SessionBinding binding = m_account.sessionBinding();
    // Set before runPerform, which starts at once and may even finish before returning; set
    // afterwards, the flag would stay true and block later actions.
    setPerformingAction(true);
    (void)runPerform(QPointer<AccountSheet>(this), binding, std::move(operation));
}

// Takes the sheet as a QPointer and the operation by value, since the coroutine frame can outlive
// both the sheet and the call. After the wait, members are reached through self alone.
QCoro::Task<void> AccountSheet::runPerform(QPointer<AccountSheet> self, SessionBinding binding, Operation operation) {
    self->setActionError(std::nullopt);
    std::optional<QString> failure;
    try {
        co_await operation();
    } catch (const CancellationError&) {
        // Overtaken by another session: nothing to tell.
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Destroying the sheet does not destroy this coroutine, so self must be tested before a member
    // is touched.
    if (!self) {
        co_return;
    }
    // A failure that belongs to an overtaken session is dropped.
    if (failure && self->m_account.sessionBinding() == binding) {
        self->setActionError(failure);
    }
    // Also reached when the failure was dropped, so a session change cannot leave the sheet busy.
    self->setPerformingAction(false);
}

void AccountSheet::addGuestScripts() {
    if (m_addingScripts) {
        return;
    }
    const SessionBinding binding = m_account.sessionBinding();
    m_actionNotice.reset();
    m_actionError.reset();
    setAddingScripts(true);
    (void)runAddGuestScripts(QPointer<AccountSheet>(this), QPointer<CloudAccountStore>(&m_account), binding);
}

QCoro::Task<void> AccountSheet::runAddGuestScripts(QPointer<AccountSheet> self, QPointer<CloudAccountStore> account,
                                                   SessionBinding binding) {
    int added = 0;
    try {
        added = co_await account->adoptGuestScripts();
    } catch (const std::exception& error) {
        qCWarning(lcAccountSheet) << "Adding guest scripts ended with" << error.what();
    }
    if (!self || !account) {
        co_return;
    }
    if (account->sessionBinding() == binding) {
        // A library error outranks the count: with added at 3 and an error set, the error is
        // shown. Without one, 0 gives kNothingToAdd and 3 gives a notice worded from the count and
        // the sync status.
        if (const std::optional<QString> libraryError = self->m_library.errorMessage()) {
            self->m_actionError = libraryError;
        } else if (added < 1) {
            self->m_actionNotice = kNothingToAdd;
        } else {
            self->m_actionNotice = addedScriptsNotice(added, account->syncStatus());
        }
    }
    self->setAddingScripts(false);
}

void AccountSheet::syncNow() {
    (void)runDetached(m_account.syncNow(), "Sync now");
}

void AccountSheet::signOut() {
    (void)runDetached(m_account.signOut(), "Sign out");
}

void AccountSheet::confirmDeletion() {
    if (m_deletionConfirmation) {
        return;
    }
    const WorkspaceConfirmation confirmation{QStringLiteral("Delete your Quillora account?"),
                                             QStringLiteral("This removes your account and synced scripts."),
                                             {{QStringLiteral("Delete Account"), QMessageBox::DestructiveRole},
                                              {QStringLiteral("Cancel"), QMessageBox::RejectRole}}};
    m_deletionConfirmation = WorkspaceDialogs::makeMessageBox(confirmation, this).release();
    m_deletionConfirmation->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_deletionConfirmation, &QMessageBox::buttonClicked, this, &AccountSheet::deletionAnswered);
    // finished is emitted for both buttons and for closing with Escape, so the flag is cleared
    // however the dialog is closed.
    connect(m_deletionConfirmation, &QDialog::finished, this, [this] {
        m_confirmingDeletion = false;
        render();
    });
    m_confirmingDeletion = true;
    m_deletionConfirmation->open();
    render();
}

void AccountSheet::deletionAnswered(QAbstractButton* clicked) {
    const QVariant index = clicked ? clicked->property(WorkspaceDialogs::kButtonIndex) : QVariant();
    // The validity test must stay: toInt() of an invalid QVariant is 0, which equals
    // kDeleteAccount, so a null button or one without the property would count as consent.
    if (!index.isValid() || index.toInt() != kDeleteAccount) {
        return;
    }
    (void)runDetached(m_account.deleteAccount(), "Deleting the account");
}

void AccountSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimized window; they
    // must not start another check.
    if (!event->spontaneous()) {
        // Opening the sheet is the user's act: a keyring that was locked or did not answer is asked again.
        if (m_secrets) {
            m_secrets->retry();
        }
        (void)runDetached(m_account.refresh(), "The account check");
    }
}

void AccountSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimizing the sheet sends a spontaneous hide and leaves the attempt running.
    if (!event->spontaneous()) {
        // A browser attempt ends with the sheet, and its browser window with it.
        m_browser->cancel();
    }
}

} // namespace quillora
