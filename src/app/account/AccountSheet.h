#pragma once

#include "cloud/SessionBinding.h"
#include "platform/NativeBrowserSession.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QMessageBox;
class QScrollArea;

namespace quillora {

class AccountCard;
class ApplicationSecretStore;
class BrandButton;
class BrandLabel;
class CloudAccountStore;
class DisclosureGroup;
class NativeAccountBrowser;
class PlainTextButton;
class ScriptLibrary;
class SingleInstanceChannel;

// The account sheet of the workspace window. Signed out it offers sign-in with Apple or Google through the
// browser; signed in it shows the account and its sync status and offers "Sync now", sign-out, adding the
// scripts written here before signing in, linking a further sign-in method and deleting the account. Every
// action is the account store's; the sheet only shows how it went. Main thread only.
// Its code: AccountSheet.cpp (layout and state) and AccountSheetActions.cpp (each button's action).
class AccountSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 720;
    static inline const QString kRedirectURI = QStringLiteral("raveririruvivaz://auth/callback");
    static inline const QString kNothingToAdd = QStringLiteral("There are no new scripts on this computer to add.");

    // One action of the sheet; its failure's sentence is shown in the error line.
    using Operation = std::function<QCoro::Task<void>()>;

    // The browser sign-in builds its sessions with makeSession. The store and the library outlive the sheet.
    AccountSheet(CloudAccountStore& account, ScriptLibrary& library, NativeBrowserSession::Factory makeSession,
                 QWidget* parent = nullptr);
    ~AccountSheet() override;

    // Opens the sheet over parent's window, modal to it and above the floating reader, and returns it. The
    // sheet deletes itself once closed, so every opening starts afresh; while one is open over the window,
    // that one is raised instead.
    static AccountSheet* present(QWidget* parent, CloudAccountStore& account, ScriptLibrary& library,
                                 NativeBrowserSession::Factory makeSession);
    // The same with the desktop's browser sessions, whose callbacks arrive through the channel.
    static AccountSheet* present(QWidget* parent, CloudAccountStore& account, ScriptLibrary& library,
                                 SingleInstanceChannel* channel);

    // Inputs.
    [[nodiscard]] CloudAccountStore& account() const { return m_account; }
    [[nodiscard]] ScriptLibrary& library() const { return m_library; }
    [[nodiscard]] NativeAccountBrowser& browser() const { return *m_browser; }

    // Sheet state.
    [[nodiscard]] const std::optional<QString>& actionError() const { return m_actionError; }
    [[nodiscard]] const std::optional<QString>& actionNotice() const { return m_actionNotice; }
    [[nodiscard]] bool addingScripts() const { return m_addingScripts; }
    [[nodiscard]] bool performingAction() const { return m_performingAction; }
    [[nodiscard]] bool confirmingDeletion() const { return m_confirmingDeletion; }
    // The store, the browser or the sheet is working: every action control is disabled.
    [[nodiscard]] bool busy() const;
    // What the error line shows: the sheet's own error before the store's, and the store's error before its
    // request to sign in again.
    [[nodiscard]] std::optional<QString> errorLineText() const;
    // "Added N script(s) to your account on this computer. <status>."
    [[nodiscard]] static QString addedScriptsNotice(int count, const QString& syncStatus);

    // Actions, as the buttons start them.
    // Signs in (link false) or links (link true) the provider ("apple", "google") through the browser.
    void authenticate(const QString& provider, bool link);
    void addGuestScripts();
    void syncNow();
    void signOut();
    // Asks "Delete your Quillora account?"; only its destructive button deletes.
    void confirmDeletion();

    // Parts, for the application's tests.
    [[nodiscard]] QAbstractButton* doneButton() const;
    [[nodiscard]] AccountCard* signInCard() const { return m_signInCard; }
    [[nodiscard]] AccountCard* signedInCard() const { return m_signedInCard; }
    [[nodiscard]] BrandButton* appleButton() const { return m_appleButton; }
    [[nodiscard]] BrandButton* googleButton() const { return m_googleButton; }
    [[nodiscard]] BrandLabel* emailLabel() const { return m_emailLabel; }
    [[nodiscard]] BrandButton* syncButton() const { return m_syncButton; }
    [[nodiscard]] BrandLabel* statusLabel() const { return m_statusLabel; }
    [[nodiscard]] PlainTextButton* signOutButton() const { return m_signOutButton; }
    [[nodiscard]] QWidget* guestScriptsBlock() const { return m_guestBlock; }
    [[nodiscard]] BrandButton* addScriptsButton() const { return m_addScriptsButton; }
    [[nodiscard]] DisclosureGroup* linkGroup() const { return m_linkGroup; }
    [[nodiscard]] BrandButton* linkAppleButton() const { return m_linkAppleButton; }
    [[nodiscard]] BrandButton* linkGoogleButton() const { return m_linkGoogleButton; }
    [[nodiscard]] PlainTextButton* deleteButton() const { return m_deleteButton; }
    [[nodiscard]] QWidget* busyRow() const { return m_busyRow; }
    [[nodiscard]] QWidget* errorLine() const { return m_errorLine; }
    [[nodiscard]] QLabel* errorText() const { return m_errorText; }
    [[nodiscard]] BrandLabel* noticeLine() const { return m_noticeLine; }
    // Shown while sign-in can only be kept in memory.
    [[nodiscard]] BrandLabel* storageNote() const { return m_storageNote; }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scrollArea; }
    // The delete confirmation while it is shown.
    [[nodiscard]] QMessageBox* deletionConfirmation() const { return m_deletionConfirmation; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildHeader();
    QWidget* buildContent();
    AccountCard* buildSignInCard();
    AccountCard* buildSignedInCard();
    void render();
    void userDidChange();

    // Runs one sign-in or link action at a time.
    void perform(Operation operation);
    static QCoro::Task<void> runPerform(QPointer<AccountSheet> self, SessionBinding binding, Operation operation);
    static QCoro::Task<void> runAddGuestScripts(QPointer<AccountSheet> self, QPointer<CloudAccountStore> account,
                                                SessionBinding binding);
    void deletionAnswered(QAbstractButton* clicked);

    void setActionError(const std::optional<QString>& error);
    void setActionNotice(const std::optional<QString>& notice);
    void setAddingScripts(bool adding);
    void setPerformingAction(bool performing);

    CloudAccountStore& m_account;
    ScriptLibrary& m_library;
    NativeAccountBrowser* m_browser;
    // The application's secret store, when the account store runs over it: says whether sign-in outlasts the run.
    std::shared_ptr<ApplicationSecretStore> m_secrets;

    std::optional<QString> m_actionError;
    std::optional<QString> m_actionNotice;
    bool m_addingScripts = false;
    bool m_performingAction = false;
    bool m_confirmingDeletion = false;
    // The signed-in user's id when last seen; a change clears the error and notice lines.
    std::optional<QUuid> m_seenUserID;

    BrandButton* m_doneButton = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    AccountCard* m_signInCard = nullptr;
    BrandButton* m_appleButton = nullptr;
    BrandButton* m_googleButton = nullptr;
    AccountCard* m_signedInCard = nullptr;
    BrandLabel* m_emailLabel = nullptr;
    BrandButton* m_syncButton = nullptr;
    BrandLabel* m_statusLabel = nullptr;
    PlainTextButton* m_signOutButton = nullptr;
    QWidget* m_guestBlock = nullptr;
    BrandButton* m_addScriptsButton = nullptr;
    DisclosureGroup* m_linkGroup = nullptr;
    BrandButton* m_linkAppleButton = nullptr;
    BrandButton* m_linkGoogleButton = nullptr;
    PlainTextButton* m_deleteButton = nullptr;
    QWidget* m_busyRow = nullptr;
    QWidget* m_errorLine = nullptr;
    QLabel* m_errorText = nullptr;
    BrandLabel* m_noticeLine = nullptr;
    BrandLabel* m_storageNote = nullptr;
    QPointer<QMessageBox> m_deletionConfirmation;
};

} // namespace quillora
