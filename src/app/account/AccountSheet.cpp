/*
 * Builds the account dialog once and then keeps it in step with the account store, the library,
 * the secret store and the browser sign-in. The constructor lays out a fixed header over a
 * scrolling column that holds both the signed-out and the signed-in card, and connects the change
 * signals only when these parts exist. Signals and the small state setters end in render(), which
 * reads the current state afresh and shows, hides, enables or retitles the parts. Clicks start the
 * actions; a present() call either raises a sheet already open over the window or opens a new one
 * that deletes itself on closing.
 */
#include "account/AccountSheet.h"

#include "account/AccountCard.h"
#include "account/NativeAccountBrowser.h"
#include "cloud/CloudAccountStore.h"
#include "library/ScriptLibrary.h"
#include "platform/ApplicationSecretStore.h"
#include "platform/DesktopBrowserSession.h"
#include "platform/FloatingWindow.h"
#include "theme/BrandColor.h"
#include "theme/BrandMark.h"
#include "theme/QuilloraTypography.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "widgets/DisclosureGroup.h"
#include "widgets/PlainTextButton.h"
#include "widgets/ProgressSpinner.h"
#include "widgets/SymbolView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillora {

namespace {

// The header and the scrolling content share this padding, so their left edges line up. At the
// sheet's width of 620 it leaves 620 - 2 * 22 = 576 for a card while no scroll bar shows.
constexpr int kEdgePadding = 22;
constexpr int kHeaderSpacing = 8;
constexpr int kRowSpacing = 8;
constexpr int kContentSpacing = 18;
constexpr qreal kMarkSize = 42;
constexpr int kTitleSpacing = 3;
constexpr qreal kTitleSize = 24;
constexpr qreal kCardTitleSize = 19;
constexpr qreal kLineSymbolSide = 14;
constexpr qreal kLineSymbolSpacing = 6;
constexpr qreal kEmailSymbolSide = 16;
constexpr qreal kSpinnerSide = 16;

// The sheet's dividing hairline under the header.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent) {
        // A plain QWidget has no size hint, so without a fixed height the layout could squeeze the
        // line away.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), BrandColor::border().resolve(this));
    }
};

// For text that may run over several lines: the label takes the full width offered and its height
// follows from the wrapping, so it needs a parent layout that gives it a width.
BrandLabel* wrappingLabel(const QString& text, const QFont& font, const BrandColor& color, QWidget* parent) {
    auto* label = new BrandLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// The accessible name is set once, from the first title. Code that changes the title later has to
// set the name again, as render() does for the add-scripts button.
BrandButton* outlineButton(const QString& title, bool compact, QWidget* parent, const QString& symbol = {}) {
    auto* button = new BrandButton(std::make_unique<BrandOutlineButtonStyle>(compact), title, symbol, parent);
    button->setAccessibleName(title);
    return button;
}

// The layout has no parent yet: the caller must add it to another layout, which then owns it.
// Margins are zeroed because a nested row would otherwise add to the padding around it.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The text colour a label shows in the current appearance.
void setTextColor(QLabel* label, const BrandColor& color) {
    // The palette is compared first, since render() comes here on each state change and would
    // otherwise set an equal palette again and again. The colour is resolved against the label
    // itself, so a later appearance change needs another call.
    QPalette palette = label->palette();
    const QColor resolved = color.resolve(label);
    if (palette.color(QPalette::WindowText) != resolved) {
        palette.setColor(QPalette::WindowText, resolved);
        palette.setColor(QPalette::Text, resolved);
        label->setPalette(palette);
    }
}

} // namespace

// The user's id is recorded here, before any signal is connected, so a first userChanged for the
// same user does not count as a change and clears nothing. The secret store stays null when the
// account's vault runs over another kind of store; the code below then does without the storage
// note.
AccountSheet::AccountSheet(CloudAccountStore& account, ScriptLibrary& library,
                           NativeBrowserSession::Factory makeSession, QWidget* parent)
    : QDialog(parent)
    , m_account(account)
    , m_library(library)
    , m_browser(new NativeAccountBrowser(std::move(makeSession), this))
    , m_secrets(std::dynamic_pointer_cast<ApplicationSecretStore>(account.vault().store()))
    , m_seenUserID(account.user() ? std::optional<QUuid>(account.user()->id) : std::nullopt) {
    setWindowTitle(QStringLiteral("Your Quillora account"));
    setFixedSize(kWidth, kHeight);
    setModal(true);

    // Creating this layout with the sheet as parent installs it, which buildHeader() relies on: it
    // fetches the layout through layout(). The header, divider and scroll area appear in the order
    // they are added.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(new Divider(this));

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so long sentences wrap instead of running off to the
    // side. That is why the horizontal bar can stay off; only the height may need scrolling.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // Tab goes to the controls inside, and the area scrolls to show each: a stop on the area itself would
    // show nothing.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    QWidget* content = buildContent();
    m_scrollArea->setWidget(content);
    // setWidget() turns the content's background on; the sheet's ground shows through instead.
    content->setAutoFillBackground(false);
    // The stretch gives the scroll area all the height left under the header and the divider.
    column->addWidget(m_scrollArea, 1);

    // Each connection names the sheet as receiver, so Qt drops it when the sheet is destroyed,
    // though the store and the library live on. Changes of user take their own path, because they
    // may also clear the sheet's messages.
    connect(&m_account, &CloudAccountStore::userChanged, this, &AccountSheet::userDidChange);
    connect(&m_account, &CloudAccountStore::isBusyChanged, this, &AccountSheet::render);
    connect(&m_account, &CloudAccountStore::syncStatusChanged, this, &AccountSheet::render);
    connect(&m_account, &CloudAccountStore::errorMessageChanged, this, &AccountSheet::render);
    connect(&m_account, &CloudAccountStore::signInAgainMessageChanged, this, &AccountSheet::render);
    // Only the latest outcome is shown: a sync that ended well overtakes an older failure or notice.
    connect(&m_account, &CloudAccountStore::syncSucceeded, this, [this] {
        m_actionError.reset();
        m_actionNotice.reset();
        render();
    });
    if (m_secrets) {
        connect(m_secrets.get(), &ApplicationSecretStore::backingChanged, this, &AccountSheet::render);
        connect(m_secrets.get(), &ApplicationSecretStore::storageNoteChanged, this, &AccountSheet::render);
    }
    connect(&m_library, &ScriptLibrary::scriptsChanged, this, &AccountSheet::render);
    connect(&m_library, &ScriptLibrary::tombstonesChanged, this, &AccountSheet::render);
    connect(&m_library, &ScriptLibrary::errorMessageChanged, this, &AccountSheet::render);
    connect(m_browser, &NativeAccountBrowser::isAuthenticatingChanged, this, &AccountSheet::render);
    // Sets the first visible state. It must come last: render() uses the widgets made above
    // without checking them for null.
    render();
}

AccountSheet::~AccountSheet() = default;

// Only direct children of the window are searched. The visibility check matters because a closed
// sheet is deleted later, through the event loop, and may still be a child for a moment. When an
// open sheet is raised, the new session factory goes unused and the sheet keeps its own. Without a
// parent there is no search, so each call makes a new sheet.
AccountSheet* AccountSheet::present(QWidget* parent, CloudAccountStore& account, ScriptLibrary& library,
                                    NativeBrowserSession::Factory makeSession) {
    QWidget* window = parent ? parent->window() : nullptr;
    if (window) {
        for (auto* open : window->findChildren<AccountSheet*>(Qt::FindDirectChildrenOnly)) {
            if (open->isVisible()) {
                open->raise();
                open->activateWindow();
                return open;
            }
        }
    }
    auto* sheet = new AccountSheet(account, library, std::move(makeSession), window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The constructor's setModal(true) means application-wide modality; over a window this narrows
    // it to that window, leaving unrelated windows usable.
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    FloatingWindow::keepDialogAbove(*sheet);
    // open() returns at once, unlike exec(), so the caller gets the sheet while it is still
    // showing. The sheet is deleted on closing, so a caller that keeps the pointer longer needs a
    // guarded one.
    sheet->open();
    return sheet;
}

// Differs only in where sessions come from; the reuse of an open sheet is that of the overload
// above.
AccountSheet* AccountSheet::present(QWidget* parent, CloudAccountStore& account, ScriptLibrary& library,
                                    SingleInstanceChannel* channel) {
    return present(parent, account, library, DesktopBrowserSession::factory(channel));
}

void AccountSheet::buildHeader() {
    auto* header = row(kHeaderSpacing);
    header->setContentsMargins(kEdgePadding, kEdgePadding, kEdgePadding, kEdgePadding);
    header->addWidget(new BrandMark(kMarkSize, this), 0, Qt::AlignVCenter);
    header->addSpacing(4);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(kTitleSpacing);
    titles->addWidget(new BrandLabel(QStringLiteral("Your Quillora account"), QuilloraTypography::display(kTitleSize),
                                     BrandColor::paper(), this));
    titles->addWidget(
        new BrandLabel(QStringLiteral("Every device."), QuilloraTypography::body(12), BrandColor::muted(), this));
    header->addLayout(titles);
    // Takes up the spare width, pushing Done to the right edge.
    header->addStretch(1);

    m_doneButton = outlineButton(QStringLiteral("Done"), true, this);
    // Escape is the dialog's own cancel key; Done closes the same way.
    connect(m_doneButton, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(m_doneButton, 0, Qt::AlignVCenter);
    // The cast holds because the constructor installs a QVBoxLayout before calling this; another
    // kind of top-level layout would have to change both places.
    static_cast<QVBoxLayout*>(layout())->addLayout(header);
}

// The returned widget has no parent; the scroll area takes ownership in setWidget(). Both cards
// are built whether or not someone is signed in, so a sign-in or sign-out only switches which one
// shows, and the pointers to their controls stay valid as long as the sheet.
QWidget* AccountSheet::buildContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kEdgePadding, kEdgePadding, kEdgePadding, kEdgePadding);
    column->setSpacing(kContentSpacing);

    m_signInCard = buildSignInCard();
    m_signedInCard = buildSignedInCard();
    m_signInCard->setParent(content);
    m_signedInCard->setParent(content);
    column->addWidget(m_signInCard);
    column->addWidget(m_signedInCard);

    // While the browser waits.
    m_busyRow = new QWidget(content);
    auto* busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(kRowSpacing);
    const QString waiting =
        QStringLiteral("Finish signing in in your browser. This account panel will update when you return.");
    busy->addWidget(new ProgressSpinner(kSpinnerSide, BrandColor::muted(), m_busyRow), 0, Qt::AlignVCenter);
    busy->addWidget(wrappingLabel(waiting, QuilloraTypography::body(12), BrandColor::paper(), m_busyRow), 1);
    // Read as one element.
    m_busyRow->setAccessibleName(waiting);
    column->addWidget(m_busyRow);

    // The symbol and the text sit in one widget, so render() hides both with a single call. The
    // symbol is aligned to the top to stay beside the first line when a message wraps.
    m_errorLine = new QWidget(content);
    auto* error = new QHBoxLayout(m_errorLine);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(int(kLineSymbolSpacing));
    error->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.circle"), kLineSymbolSide, BrandColor::coral(), m_errorLine), 0,
        Qt::AlignTop);
    m_errorText = new QLabel(m_errorLine);
    m_errorText->setFont(QuilloraTypography::body(12));
    m_errorText->setWordWrap(true);
    // Plain text keeps QLabel from guessing the format: a message holding something like "<b>"
    // shows those characters instead of being read as markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_errorText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    error->addWidget(m_errorText, 1);
    column->addWidget(m_errorLine);

    m_noticeLine = wrappingLabel(QString(), QuilloraTypography::body(12), BrandColor::muted(), content);
    m_noticeLine->setSymbol(QStringLiteral("checkmark.circle"), kLineSymbolSide, kLineSymbolSpacing);
    column->addWidget(m_noticeLine);

    // This wording is only a start value; render() puts in the store's current note before showing
    // the line.
    m_storageNote = wrappingLabel(ApplicationSecretStore::kMemoryOnlyNote, QuilloraTypography::body(12),
                                  BrandColor::muted(), content);
    column->addWidget(m_storageNote);

    column->addWidget(
        wrappingLabel(QStringLiteral("Microphone audio stays on this computer. Signing in syncs your scripts and "
                                     "settings."),
                      QuilloraTypography::body(11), BrandColor::muted(), content));
    // Gathers spare height at the bottom, so a short set of rows keeps its spacing at the top of
    // the sheet.
    column->addStretch(1);
    return content;
}

// Both buttons run authenticate() with link false, unlike the linking buttons of the other card.
// The card is made without a parent; the caller gives it one.
AccountCard* AccountSheet::buildSignInCard() {
    auto* card = new AccountCard;
    QVBoxLayout* column = card->column();
    column->addWidget(new BrandLabel(QStringLiteral("Bring your scripts with you"),
                                     QuilloraTypography::display(kCardTitleSize), BrandColor::paper(), card));
    column->addWidget(wrappingLabel(QStringLiteral("Use the same account on iPhone, Android, Mac, Linux, and the web."),
                                    QuilloraTypography::body(13), BrandColor::muted(), card));
    auto* buttons = row(12);
    m_appleButton = outlineButton(QStringLiteral("Continue with Apple"), false, card, QStringLiteral("apple.logo"));
    m_googleButton = outlineButton(QStringLiteral("Continue with Google"), false, card);
    // Equal stretch splits the row evenly: a card 576 wide has 576 - 2 * 16 = 544 inside its
    // padding, less the gap of 12 that is 532, so 266 for each button.
    for (BrandButton* button : {m_appleButton, m_googleButton}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
    }
    connect(m_appleButton, &QAbstractButton::clicked, this, [this] { authenticate(QStringLiteral("apple"), false); });
    connect(m_googleButton, &QAbstractButton::clicked, this, [this] { authenticate(QStringLiteral("google"), false); });
    column->addLayout(buttons);
    return card;
}

AccountCard* AccountSheet::buildSignedInCard() {
    auto* card = new AccountCard;
    QVBoxLayout* column = card->column();

    m_emailLabel = new BrandLabel(QString(), QuilloraTypography::body(14, QFont::Medium), BrandColor::paper(), card);
    m_emailLabel->setSymbol(QStringLiteral("person.crop.circle"), kEmailSymbolSide, 7);
    // The label takes the width it is given, while its height stays fixed at the size hint.
    m_emailLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_emailLabel);

    auto* sync = row(kRowSpacing);
    m_syncButton = outlineButton(QStringLiteral("Sync now"), true, card);
    connect(m_syncButton, &QAbstractButton::clicked, this, &AccountSheet::syncNow);
    m_statusLabel = new BrandLabel(QString(), QuilloraTypography::body(11), BrandColor::muted(), card);
    m_statusLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_signOutButton =
        new PlainTextButton(QStringLiteral("Sign out"), QuilloraTypography::body(12), BrandColor::muted(), card);
    connect(m_signOutButton, &QAbstractButton::clicked, this, &AccountSheet::signOut);
    sync->addWidget(m_syncButton, 0, Qt::AlignVCenter);
    // The status is the one part of the row with stretch, so a longer or shorter status leaves the
    // two buttons at their ends.
    sync->addWidget(m_statusLabel, 1, Qt::AlignVCenter);
    sync->addWidget(m_signOutButton, 0, Qt::AlignVCenter);
    column->addLayout(sync);

    // The explanation and its button share one widget, so both disappear together when the library
    // has no guest scripts.
    m_guestBlock = new QWidget(card);
    auto* guest = new QVBoxLayout(m_guestBlock);
    guest->setContentsMargins(0, 0, 0, 0);
    guest->setSpacing(AccountCard::kSpacing);
    guest->addWidget(wrappingLabel(QStringLiteral("Add scripts you wrote before signing in to this account, then "
                                                  "sync them to your other devices."),
                                   QuilloraTypography::body(12), BrandColor::muted(), m_guestBlock));
    m_addScriptsButton = outlineButton(QStringLiteral("Add scripts from this computer"), true, m_guestBlock);
    connect(m_addScriptsButton, &QAbstractButton::clicked, this, &AccountSheet::addGuestScripts);
    guest->addWidget(m_addScriptsButton, 0, Qt::AlignLeft);
    column->addWidget(m_guestBlock);

    // The linking buttons live in their own widget because the disclosure group takes a single
    // widget as its content. They pass link true to authenticate().
    auto* links = new QWidget;
    auto* linkRow = new QHBoxLayout(links);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(kRowSpacing);
    m_linkAppleButton = outlineButton(QStringLiteral("Link Apple"), true, links);
    m_linkGoogleButton = outlineButton(QStringLiteral("Link Google"), true, links);
    connect(m_linkAppleButton, &QAbstractButton::clicked, this,
            [this] { authenticate(QStringLiteral("apple"), true); });
    connect(m_linkGoogleButton, &QAbstractButton::clicked, this,
            [this] { authenticate(QStringLiteral("google"), true); });
    linkRow->addWidget(m_linkAppleButton);
    linkRow->addWidget(m_linkGoogleButton);
    linkRow->addStretch(1);
    m_linkGroup = new DisclosureGroup(QStringLiteral("Connect another sign-in method"), QuilloraTypography::body(12),
                                      links, card);
    column->addWidget(m_linkGroup);

    m_deleteButton =
        new PlainTextButton(QStringLiteral("Delete account…"), QuilloraTypography::body(11), BrandColor::coral(), card);
    // The click leads to the confirmation, not straight to the deletion.
    connect(m_deleteButton, &QAbstractButton::clicked, this, &AccountSheet::confirmDeletion);
    column->addWidget(m_deleteButton, 0, Qt::AlignLeft);
    return card;
}

// Defined here because the conversion from BrandButton to its base needs the full class, and the
// header only declares its name.
QAbstractButton* AccountSheet::doneButton() const {
    return m_doneButton;
}

bool AccountSheet::busy() const {
    // The four causes are independent, so controls come back only when the last one ends: if
    // adding scripts finishes while the store is still syncing, they stay disabled. An open
    // deletion question does not count as work.
    return m_account.isBusy() || m_browser->isAuthenticating() || m_addingScripts || m_performingAction;
}

// A lower message is hidden, not lost: with a sheet error A and a store error B the line shows A,
// and once A is reset the next render shows B. With none set the result is empty and the line is
// hidden.
std::optional<QString> AccountSheet::errorLineText() const {
    if (m_actionError) {
        return m_actionError;
    }
    return m_account.errorMessage() ? m_account.errorMessage() : m_account.signInAgainMessage();
}

// With a count of 1 and the status "Synced" this gives "Added 1 script to your account on this
// computer. Synced."; 0 and 3 both take "scripts". The full stop is added here, so a status that
// ends in one would show two.
QString AccountSheet::addedScriptsNotice(int count, const QString& syncStatus) {
    return QStringLiteral("Added ") + QString::number(count) + QStringLiteral(" script") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" to your account on this computer. ") +
           syncStatus + QStringLiteral(".");
}

// Can run at any time after construction and any number of times, since it derives the display
// from current state and keeps no record of what changed. New state that affects the display needs
// a signal or setter that leads here.
void AccountSheet::render() {
    const std::optional<CloudUser>& user = m_account.user();
    const bool isBusy = busy();

    // The two conditions are opposites, so exactly one card is meant to show.
    m_signInCard->setVisible(!user);
    m_signedInCard->setVisible(user.has_value());
    // The casts give the list one element type, as the buttons are of two classes. Done is left
    // out, so the sheet can be closed while work is running.
    for (QWidget* control : {static_cast<QWidget*>(m_appleButton), static_cast<QWidget*>(m_googleButton),
                             static_cast<QWidget*>(m_syncButton), static_cast<QWidget*>(m_signOutButton),
                             static_cast<QWidget*>(m_addScriptsButton), static_cast<QWidget*>(m_linkAppleButton),
                             static_cast<QWidget*>(m_linkGoogleButton), static_cast<QWidget*>(m_deleteButton)}) {
        control->setEnabled(!isBusy);
    }
    // The user is dereferenced only inside this branch. After a sign-out the labels keep their old
    // text, hidden with the card, until the next sign-in overwrites it.
    if (user) {
        // The address as stored.
        m_emailLabel->setText(user->email);
        m_statusLabel->setText(m_account.syncStatus());
        m_guestBlock->setVisible(m_library.hasGuestScripts());
        const QString addTitle =
            m_addingScripts ? QStringLiteral("Adding scripts…") : QStringLiteral("Add scripts from this computer");
        // Skipped when the title is unchanged. A new title has another width, so the layout is
        // told to measure the button again.
        if (m_addScriptsButton->text() != addTitle) {
            m_addScriptsButton->setText(addTitle);
            m_addScriptsButton->setAccessibleName(addTitle);
            m_addScriptsButton->updateGeometry();
        }
    }

    // Follows the browser alone rather than isBusy: during a sync or while scripts are added there
    // is nothing to finish in the browser.
    m_busyRow->setVisible(m_browser->isAuthenticating());

    const std::optional<QString> error = errorLineText();
    m_errorLine->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    m_errorLine->setAccessibleName(error.value_or(QString()));
    // Repeated on each render because the colour is stored in the label's palette and would
    // otherwise keep the shade of an earlier appearance.
    setTextColor(m_errorText, BrandColor::coral());

    m_noticeLine->setVisible(m_actionNotice.has_value());
    m_noticeLine->setText(m_actionNotice.value_or(QString()));

    // Where sign-in is kept, unless the error line says it already.
    const std::optional<QString> storage = m_secrets ? m_secrets->storageNote() : std::nullopt;
    // An empty error differs from any note, so the note shows; if both hold the same sentence,
    // only the error line keeps it.
    const bool showStorage = storage.has_value() && storage != error;
    m_storageNote->setVisible(showStorage);
    if (showStorage) {
        m_storageNote->setText(*storage);
    }
}

// Messages belong to the user they were shown to. Going from one id to another, or to or from no
// user, clears them; a signal that arrives with the same id keeps them and only refreshes the
// display.
void AccountSheet::userDidChange() {
    const std::optional<QUuid> id = m_account.user() ? std::optional<QUuid>(m_account.user()->id) : std::nullopt;
    if (id != m_seenUserID) {
        m_seenUserID = id;
        m_actionNotice.reset();
        m_actionError.reset();
    }
    render();
}

void AccountSheet::setActionError(const std::optional<QString>& error) {
    m_actionError = error;
    render();
}

// Leaves the error as it is, so an error and a notice can show together unless the caller clears
// one.
void AccountSheet::setActionNotice(const std::optional<QString>& notice) {
    m_actionNotice = notice;
    render();
}

// While true, this both retitles the add button and, through busy(), disables the controls. It
// must be set back to false on failure too, or they stay disabled.
void AccountSheet::setAddingScripts(bool adding) {
    m_addingScripts = adding;
    render();
}

void AccountSheet::setPerformingAction(bool performing) {
    m_performingAction = performing;
    render();
}

// The error text's palette holds a colour already resolved, so a change between light and dark has
// to resolve it again.
void AccountSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        render();
    }
}

// Paints the ground for the whole sheet. The scroll area's viewport and its content have their own
// backgrounds turned off, so this colour shows behind the cards as well.
void AccountSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), BrandColor::ink().resolve(this));
}

} // namespace quillora
