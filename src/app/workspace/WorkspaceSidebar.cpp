/*
 * Builds the left column once in the constructor and from then on only updates it in place. Button
 * clicks are handed to the WorkspaceView, which decides what happens to the editor. State comes
 * back when the view calls refresh(): it rereads the library for the rows and the view for the
 * banner message. The account button takes another path, following the account's userChanged
 * signal, so refresh() leaves it alone. The sidebar keeps no copy of the scripts or the messages;
 * its fields are the view and the widgets.
 */
#include "workspace/WorkspaceSidebar.h"

#include "library/ScriptLibrary.h"
#include "theme/AppearanceMenu.h"
#include "theme/BrandColor.h"
#include "theme/BrandMark.h"
#include "theme/QuilloraTypography.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "widgets/BrandScrollBar.h"
#include "widgets/EmptyPanel.h"
#include "widgets/ErrorBanner.h"
#include "workspace/InitialFocusHolder.h"
#include "workspace/ScriptList.h"
#include "workspace/WorkspaceAccount.h"
#include "workspace/WorkspaceView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillora {

namespace {

constexpr qreal kMarkSize = 38;
constexpr qreal kWordmarkSize = 19;
constexpr qreal kAccountTextSize = 13;

// The size and weight are fixed here so that the small captions match; callers choose only the
// letter spacing and the colour.
BrandLabel* caption(const QString& text, qreal tracking, const BrandColor& color, QWidget* parent) {
    return new BrandLabel(text, QuilloraTypography::monospaced(9, QFont::Medium, tracking), color, parent);
}

// Wraps a widget or layout in the given padding.
QHBoxLayout* padded(int left, int top, int right, int bottom) {
    // The row starts empty and without a parent. The constructor hands it to the column with
    // addLayout() at the end, and the column owns it from then on.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(left, top, right, bottom);
    return row;
}

} // namespace

WorkspaceSidebar::WorkspaceSidebar(WorkspaceView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view) {
    // The raised ink fills every pixel: the window beneath is never drawn for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // These limits also bound the splitter: its divider can make this column no narrower than 230
    // and no wider than 340.
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);

    // 1. Brand header.
    auto* header = padded(16, 15, 16, 14);
    header->setSpacing(11);
    header->addWidget(new BrandMark(kMarkSize, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new BrandLabel(QStringLiteral("Quillora"), QuilloraTypography::display(kWordmarkSize),
                                    BrandColor::paper(), this));
    names->addWidget(caption(QStringLiteral("OVERLAY"), 1.6, BrandColor::periwinkle(), this));
    header->addLayout(names);
    // The stretch takes the spare width, which keeps the menu at the right edge at every sidebar
    // width.
    header->addStretch(1);
    m_appearanceMenu = new AppearanceMenu(&view.settings(), this);
    header->addWidget(m_appearanceMenu);

    // 2. New and Import.
    auto* actions = padded(14, 0, 14, 14);
    actions->setSpacing(7);
    m_newButton = new BrandButton(std::make_unique<BrandPrimaryButtonStyle>(true), QStringLiteral("New"),
                                  QStringLiteral("plus"), this);
    m_newButton->setToolTip(QStringLiteral("New script"));
    m_newButton->setAccessibleName(QStringLiteral("New script"));
    connect(m_newButton, &QAbstractButton::clicked, this, [this] { m_view.requestNewScript(); });
    m_importButton = new BrandButton(std::make_unique<BrandOutlineButtonStyle>(true), QStringLiteral("Import"),
                                     QStringLiteral("square.and.arrow.down"), this);
    m_importButton->setToolTip(QStringLiteral("Import text or Markdown"));
    m_importButton->setAccessibleName(QStringLiteral("Import script"));
    // Import goes through a transition, so an unsaved draft gets its confirmation before the file
    // panel opens.
    connect(m_importButton, &QAbstractButton::clicked, this,
            [this] { m_view.requestTransition(EditorTransition::importScript()); });
    actions->addWidget(m_newButton);
    actions->addWidget(m_importButton);
    actions->addStretch(1);

    // 3. List caption.
    auto* captionRow = padded(18, 0, 18, 7);
    captionRow->addWidget(caption(QStringLiteral("YOUR SCRIPTS"), 1.7, BrandColor::muted(), this));

    // 4. The list, or the empty panel.
    m_listStack = new QStackedWidget(this);
    m_scrollArea = new QScrollArea(m_listStack);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because the scroll area takes ownership and deletes the scroll bar
    // it replaces.
    m_scrollArea->setVerticalScrollBar(new BrandScrollBar(Qt::Vertical));
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // The list is given its scroll area because it keeps rows just for the part on screen and a
    // few around it.
    m_list = new ScriptList(view, *m_scrollArea);
    m_scrollArea->setWidget(m_list);
    // setWidget() turns the content's background on; the sidebar's ground shows through instead.
    m_list->setAutoFillBackground(false);
    m_emptyPanel = new EmptyPanel(
        QStringLiteral("No scripts yet"), QStringLiteral("text.alignleft"),
        QStringLiteral("Write a new script or bring in a text or Markdown file."), QStringLiteral("New Script"),
        [this] { m_view.requestNewScript(); }, m_listStack);
    m_listStack->addWidget(m_scrollArea);
    m_listStack->addWidget(m_emptyPanel);
    // Takes the window's first focus, so that no text field has it when the window opens.
    m_focusHolder = new InitialFocusHolder(this);

    // 5. Account button.
    auto* accountRow = padded(14, 14, 14, 14);
    // The text stays empty here; refreshAccount() at the end of the constructor sets it, along
    // with the accessible name.
    m_accountButton = new BrandButton(std::make_unique<BrandOutlineButtonStyle>(false), QString(),
                                      QStringLiteral("person.crop.circle"), this);
    m_accountButton->setFont(QuilloraTypography::body(kAccountTextSize));
    m_accountButton->setContentAlignment(Qt::AlignLeft);
    // The button fills the row's width whatever the length of its text, and keeps its own height.
    m_accountButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_accountButton->setMinimumWidth(0);
    connect(m_accountButton, &QAbstractButton::clicked, this, [this] { m_view.showAccount(); });
    accountRow->addWidget(m_accountButton);

    // 6. Banner.
    m_bannerArea = new QWidget(this);
    auto* bannerStack = new QVBoxLayout(m_bannerArea);
    bannerStack->setContentsMargins(12, 12, 12, 12);
    bannerStack->setSpacing(8);
    m_banner = new ErrorBanner(QString(), m_bannerArea);
    // The button sits inside the banner area, so hiding the area hides it too; refresh() also
    // switches it separately.
    m_exportButton = new BrandButton(std::make_unique<BrandOutlineButtonStyle>(true),
                                     QStringLiteral("Export recovery copy…"), {}, m_bannerArea);
    connect(m_exportButton, &QAbstractButton::clicked, this, [this] { m_view.presentRecoveryExporter(); });
    bannerStack->addWidget(m_banner);
    bannerStack->addWidget(m_exportButton, 0, Qt::AlignHCenter);

    // Only the list stack has a stretch factor, so it takes the height the other rows leave. A
    // hidden banner area takes no room, and the list grows into it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addLayout(actions);
    column->addLayout(captionRow);
    column->addWidget(m_listStack, 1);
    column->addLayout(accountRow);
    column->addWidget(m_bannerArea);

    // The signal reports later changes only, so the first state is read directly right after
    // connecting.
    connect(&m_view.account(), &WorkspaceAccount::userChanged, this, &WorkspaceSidebar::refreshAccount);
    refreshAccount();
}

// Replaces the width the layout would ask for with 270 and keeps its height, so long content
// doesn't change the preferred width.
QSize WorkspaceSidebar::sizeHint() const {
    return {kIdealWidth, QWidget::sizeHint().height()};
}

// Asks isHidden() and not isVisible(): the answer depends on what refresh() last set, and is right
// even while the window itself is not on screen.
bool WorkspaceSidebar::isBannerShown() const {
    return !m_bannerArea->isHidden();
}

bool WorkspaceSidebar::isListShown() const {
    return m_listStack->currentWidget() == m_scrollArea;
}

// The banner area follows the message, and with no message the old text is cleared as well. The
// export button needs more: a library error. A failed import, for example, shows its message
// without the button, while a library error shows both.
void WorkspaceSidebar::refresh() {
    refreshRows();
    const std::optional<QString> message = m_view.bannerMessage();
    m_bannerArea->setVisible(message.has_value());
    m_banner->setMessage(message.value_or(QString()));
    m_exportButton->setVisible(m_view.library().errorMessage().has_value());
}

const QList<ScriptListRow*>& WorkspaceSidebar::rows() const {
    return m_list->rows();
}

// The list is refreshed even when the empty panel covers it, so it also learns that the scripts
// are gone. The cast gives both branches of the choice one type, since EmptyPanel and QScrollArea
// pointers don't convert to each other.
void WorkspaceSidebar::refreshRows() {
    const bool empty = m_view.library().scripts().isEmpty();
    m_listStack->setCurrentWidget(empty ? static_cast<QWidget*>(m_emptyPanel) : m_scrollArea);
    m_list->refresh();
}

// Runs at construction and at each userChanged. Signed in, the button shows the bare email address
// and the accessible name puts "Account: " before it; signed out, both invite the user to sign in.
void WorkspaceSidebar::refreshAccount() {
    const std::optional<CloudUser> user = m_view.account().user();
    m_accountButton->setText(user ? user->email : QStringLiteral("Sign In"));
    m_accountButton->setAccessibleName(user ? QStringLiteral("Account: ") + user->email
                                            : QStringLiteral("Sign in to your account"));
}

// Must cover the whole rectangle, because the opaque-paint attribute tells Qt not to clear it
// first. The colour is resolved at each paint and not stored.
void WorkspaceSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), BrandColor::inkRaised().resolve(this));
}

} // namespace quillora
