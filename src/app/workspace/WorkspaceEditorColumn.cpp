#include "workspace/WorkspaceEditorColumn.h"

#include "library/ScriptLibrary.h"
#include "theme/BrandColor.h"
#include "theme/FocusRing.h"
#include "theme/QuilloraTypography.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "widgets/BrandScrollBar.h"
#include "widgets/EmptyPanel.h"
#include "workspace/EditorLineEndings.h"
#include "workspace/ScriptList.h"
#include "workspace/WorkspaceReaderControls.h"
#include "workspace/WorkspaceSidebar.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QVBoxLayout>

namespace quillora {

namespace {

constexpr qreal kTitleSize = 27;
constexpr qreal kBodySize = 17;
constexpr qreal kLineSpacing = 6;
constexpr int kTextPadding = 14;
constexpr int kPlaceholderLeft = 23;
constexpr int kPlaceholderTop = 20;

// The raised card the text sits on; its edge shows the focus mark while the text has the keyboard.
class EditorCard : public QWidget {
public:
    using QWidget::QWidget;

    void setText(QWidget* text) { m_text = text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), WorkspaceEditorColumn::kCardRadius, WorkspaceEditorColumn::kCardRadius);
        painter.fillPath(shape, BrandColor::inkRaised().opacity(WorkspaceEditorColumn::kCardOpacity).resolve(this));
        if (m_text != nullptr && m_text->hasFocus()) {
            FocusRing::paint(painter, QRectF(rect()), WorkspaceEditorColumn::kCardRadius, this);
        }
    }

private:
    QWidget* m_text = nullptr;
};

// The title: a frameless field, underlined while it has the keyboard.
class TitleField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // A title wider than the field shows its start, not its end with its first letters cut off: setText leaves
    // the caret, which the field keeps in view, at the end.
    void showStart() {
        setCursorPosition(0);
        m_caretMovedToStart = true;
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        // Given the keyboard by the program (after a save or a cancel), typing goes on at the end as before; a
        // click puts the caret where it was clicked and Tab selects the title.
        if (m_caretMovedToStart && event->reason() == Qt::OtherFocusReason && !hasSelectedText()) {
            end(false);
        }
        m_caretMovedToStart = false;
    }

    void paintEvent(QPaintEvent* event) override {
        QLineEdit::paintEvent(event);
        if (hasFocus()) {
            QPainter painter(this);
            FocusRing::paintUnderline(painter, QRectF(rect()), this);
        }
    }

private:
    bool m_caretMovedToStart = false;
};

// The script's text area. Return starts a new paragraph in the paragraph's own format: the stock
// behaviour on an empty paragraph clears its format first, which would drop the line spacing and swallow
// the key press.
class ScriptTextEdit : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Tab types a tab; Ctrl+Tab and Ctrl+Shift+Tab leave the text, as in Qt's other text editors.
        const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (event->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
            // The text editor's own version refuses while Tab types a tab.
            QWidget::focusNextPrevChild(true);
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Tab) &&
            modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            QWidget::focusNextPrevChild(false);
            event->accept();
            return;
        }
        const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                                 (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plainReturn && !isReadOnly()) {
            textCursor().insertBlock();
            ensureCursorVisible();
            event->accept();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
};

// Lines 6 apart, and the first line where the placeholder starts. The document must be empty: its one
// paragraph gets the format, and every paragraph typed or inserted after it takes it over.
void applyDocumentLook(QTextDocument& document) {
    document.setDocumentMargin(0);
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setLeftMargin(kPlaceholderLeft - kTextPadding);
    frame.setRightMargin(kPlaceholderLeft - kTextPadding);
    frame.setTopMargin(kPlaceholderTop - kTextPadding);
    frame.setBottomMargin(kPlaceholderTop - kTextPadding);
    document.rootFrame()->setFrameFormat(frame);
    QTextBlockFormat block;
    block.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor(&document).setBlockFormat(block);
}

// Replaces the editor's text with no undo step, laying the new text out once. Left to itself, the layout lays
// out the whole text as it goes in (to place the inserting cursor, and again for any later change of the whole
// text's format). Without a page size it lays out nothing; once the size is back, it lays out the lines on
// screen at once and the rest a piece at a time in later turns of the event loop, as after a resize.
void showText(QTextEdit& editor, const QString& text) {
    QTextDocument& document = *editor.document();
    const QSizeF pageSize = document.pageSize();
    document.setPageSize(QSizeF(0, 0));
    document.clear();
    applyDocumentLook(document);
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    document.setUndoRedoEnabled(true);
    document.setModified(false);
    // The caret to the start while nothing is laid out: moving it, or repainting where it was (at the end, where
    // the insertion left it), would lay out everything before that.
    editor.setTextCursor(QTextCursor(&document));
    document.setPageSize(pageSize);
}

void setTextColors(QWidget& widget, const QColor& text, const QColor& placeholder) {
    QPalette palette = widget.palette();
    if (palette.color(QPalette::Text) == text && palette.color(QPalette::PlaceholderText) == placeholder &&
        palette.color(QPalette::Base) == Qt::transparent) {
        return;
    }
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Base, Qt::transparent);
    widget.setPalette(palette);
}

} // namespace

WorkspaceEditorColumn::WorkspaceEditorColumn(WorkspaceView& view, QWidget* parent)
    : BrandBackdrop(parent)
    , m_view(view) {
    m_stack = new QStackedWidget(this);
    m_emptyPanel = new EmptyPanel(
        QStringLiteral("Choose a script"), QStringLiteral("rectangle.and.text.magnifyingglass"),
        QStringLiteral("Choose a script from the library or create a new one."), std::nullopt, {}, m_stack);

    m_editorPage = new QWidget(m_stack);
    auto* page = new QVBoxLayout(m_editorPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makeHeader());
    page->addWidget(makeEditorCard(), 1);
    // Made last, so Tab comes to the reader controls after the script's own.
    m_readerControls = new WorkspaceReaderControls(view, m_editorPage);
    page->addWidget(m_readerControls);
    // Tab goes from the title to the text, in the order people write, and then on to the header's buttons.
    QWidget::setTabOrder(m_titleField, m_contentEditor);

    m_stack->addWidget(m_emptyPanel);
    m_stack->addWidget(m_editorPage);
    auto* layers = new QVBoxLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(m_stack);
    refreshColors();
    // A click on a list row or a button takes the keyboard from the field before any question is asked.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
        if (now == m_titleField || now == m_contentEditor) {
            m_titleWasEditedLast = now == m_titleField;
        }
        // The card's edge marks the text's focus.
        if (before == m_contentEditor || now == m_contentEditor) {
            m_contentEditor->parentWidget()->update();
        }
    });
}

QWidget* WorkspaceEditorColumn::editingField() const {
    return m_titleWasEditedLast ? static_cast<QWidget*>(m_titleField) : static_cast<QWidget*>(m_contentEditor);
}

void WorkspaceEditorColumn::beginTitleEditing() {
    m_titleField->setFocus(Qt::OtherFocusReason);
    m_titleField->selectAll();
}

QWidget* WorkspaceEditorColumn::makeHeader() {
    auto* header = new QWidget(m_editorPage);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(26, 18, 26, 14);
    row->setSpacing(14);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    titleBlock->addWidget(new BrandLabel(QStringLiteral("SCRIPT"),
                                         QuilloraTypography::monospaced(9, QFont::Medium, 1.8),
                                         BrandColor::periwinkle(), header));
    m_titleField = new TitleField(header);
    m_titleField->setFrame(false);
    m_titleField->setFont(QuilloraTypography::display(kTitleSize));
    m_titleField->setPlaceholderText(QStringLiteral("Script title"));
    m_titleField->setAccessibleName(QStringLiteral("Script title"));
    m_titleField->setTextMargins(0, 0, 0, 0);
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& title) {
        m_view.setTitleBinding(title);
        // Without a draft the binding ignores the edit; show what it holds.
        if (m_view.titleBinding() != title) {
            refresh();
        }
    });
    titleBlock->addWidget(m_titleField);
    row->addLayout(titleBlock, 1);

    m_unsavedBadge = new BrandLabel(QStringLiteral("UNSAVED CHANGES"),
                                    QuilloraTypography::monospaced(8.5, QFont::Medium, 1), BrandColor::coral(), header);
    // Its place is kept while it is hidden: the title field then keeps its width as the first key press makes
    // a draft and a save ends it, instead of narrowing under the caret and laying the header out again.
    QSizePolicy badgePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    badgePolicy.setRetainSizeWhenHidden(true);
    m_unsavedBadge->setSizePolicy(badgePolicy);
    row->addWidget(m_unsavedBadge);

    m_cancelButton =
        new BrandButton(std::make_unique<BrandOutlineButtonStyle>(true), QStringLiteral("Cancel"), {}, header);
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] {
        // Pressed from the keyboard, the keyboard goes to the list before the draft goes: it must not pass on to
        // the text of the script shown next.
        if (m_cancelButton->hasFocus()) {
            focusScriptList();
        }
        m_view.discardCurrentDraft();
    });
    row->addWidget(m_cancelButton);

    m_saveButton = new BrandButton(std::make_unique<BrandPrimaryButtonStyle>(true), QStringLiteral("Save"), {}, header);
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { (void)m_view.saveDraft(); });
    row->addWidget(m_saveButton);
    // Both act on what is being typed and then turn themselves off: a click leaves the caret where it was,
    // instead of taking the focus and passing it on to whatever control comes next. Tab still reaches them.
    m_cancelButton->setFocusPolicy(Qt::TabFocus);
    m_saveButton->setFocusPolicy(Qt::TabFocus);
    // Only while Save can be pressed.
    m_saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    m_saveShortcut->setContext(Qt::WindowShortcut);
    connect(m_saveShortcut, &QShortcut::activated, this, [this] {
        if (m_saveButton->isEnabled() && m_saveButton->isVisible()) {
            (void)m_view.saveDraft();
        }
    });

    m_deleteButton = new BrandButton(std::make_unique<BrandOutlineButtonStyle>(true), QStringLiteral("Delete"),
                                     QStringLiteral("trash"), header);
    m_deleteButton->setAccessibleName(QStringLiteral("Delete selected script"));
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] {
        if (!m_deleteTarget) {
            return;
        }
        const bool hadKeyboard = m_deleteButton->hasFocus();
        const QUuid target = m_deleteTarget->id;
        m_view.requestTransition(EditorTransition::deleteScript(*m_deleteTarget));
        // Once the script is gone, the keyboard goes to the list rather than into the next script's text.
        if (hadKeyboard && !m_view.library().document(target)) {
            focusScriptList();
        }
    });
    row->addWidget(m_deleteButton);
    return header;
}

QWidget* WorkspaceEditorColumn::makeEditorCard() {
    auto* area = new QWidget(m_editorPage);
    auto* padding = new QVBoxLayout(area);
    padding->setContentsMargins(26, 0, 26, 14);
    auto* card = new EditorCard(area);
    card->setMinimumHeight(kEditorMinimumHeight);
    padding->addWidget(card);

    m_contentEditor = new ScriptTextEdit(card);
    card->setText(m_contentEditor);
    m_contentEditor->setAcceptRichText(false);
    m_contentEditor->setFrameShape(QFrame::NoFrame);
    m_contentEditor->setVerticalScrollBar(new BrandScrollBar(Qt::Vertical));
    m_contentEditor->setFont(QuilloraTypography::body(kBodySize));
    m_contentEditor->viewport()->setAutoFillBackground(false);
    m_contentEditor->setAutoFillBackground(false);
    m_contentEditor->setAccessibleName(QStringLiteral("Script content"));
    m_contentEditor->setTabChangesFocus(false);
    applyDocumentLook(*m_contentEditor->document());
    connect(m_contentEditor, &QTextEdit::textChanged, this, &WorkspaceEditorColumn::contentEdited);

    m_placeholder = new BrandLabel(QStringLiteral("Write or paste your script here…"),
                                   QuilloraTypography::body(kBodySize), BrandColor::muted(), card);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* layers = new QGridLayout(card);
    layers->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(kTextPadding, kTextPadding, kTextPadding, kTextPadding);
    text->addWidget(m_contentEditor);
    layers->addLayout(text, 0, 0);
    auto* placeholder = new QVBoxLayout;
    placeholder->setContentsMargins(kPlaceholderLeft, kPlaceholderTop, kPlaceholderLeft, kPlaceholderTop);
    placeholder->addWidget(m_placeholder, 0, Qt::AlignTop);
    layers->addLayout(placeholder, 0, 0);
    m_placeholder->raise();
    return area;
}

void WorkspaceEditorColumn::focusScriptList() {
    m_view.sidebar()->scriptList()->setFocus(Qt::OtherFocusReason);
}

bool WorkspaceEditorColumn::isEditorShown() const {
    return m_stack->currentWidget() == m_editorPage;
}

void WorkspaceEditorColumn::contentEdited() {
    // Every other character, a no-break space included, reads back as typed.
    m_shownContent = m_loadedContent.storedText(m_contentEditor->document()->toRawText());
    m_view.setContentBinding(m_shownContent);
    // Without a draft the binding ignores the edit; show what it holds.
    if (m_view.contentBinding() != m_shownContent) {
        refresh();
    }
}

void WorkspaceEditorColumn::showContent(const QString& content) {
    if (content == m_shownContent) {
        return;
    }
    m_shownContent = content;
    m_loadedContent = EditorLineEndings(content);
    const QSignalBlocker blocker(m_contentEditor);
    showText(*m_contentEditor, m_loadedContent.editorText());
}

void WorkspaceEditorColumn::refresh() {
    const std::optional<ScriptEditorDraft>& draft = m_view.draft();
    const std::optional<ScriptDocument> selected = m_view.library().selectedScript();
    m_stack->setCurrentWidget(draft || selected ? m_editorPage : static_cast<QWidget*>(m_emptyPanel));

    const QString title = m_view.titleBinding();
    if (m_titleField->text() != title) {
        m_titleField->setText(title);
        if (!m_titleField->hasFocus()) {
            static_cast<TitleField*>(m_titleField)->showStart();
        }
    }
    const QString content = m_view.contentBinding();
    showContent(content);
    // Only a text with no characters at all is empty: a single space hides the placeholder.
    m_placeholder->setVisible(content.isEmpty());

    const bool unsaved = draft && draft->hasUnsavedChanges();
    // Once nothing is unsaved (a save, or the text typed back), the editor's text maps onto what it shows now.
    if (!unsaved && m_loadedContent.stored() != m_shownContent) {
        m_loadedContent = EditorLineEndings(m_shownContent);
    }
    m_unsavedBadge->setVisible(unsaved);
    m_cancelButton->setEnabled(unsaved);
    m_saveButton->setEnabled(unsaved && (!draft->isNew() || !draft->content.trimmed().isEmpty()));
    m_saveShortcut->setEnabled(m_saveButton->isEnabled());
    m_deleteTarget = selected;
    m_deleteButton->setVisible(selected && !(draft && draft->isNew()));
}

void WorkspaceEditorColumn::refreshColors() {
    setTextColors(*m_titleField, BrandColor::paper().resolve(this), BrandColor::faint().resolve(this));
    setTextColors(*m_contentEditor, BrandColor::paper().resolve(this), BrandColor::muted().resolve(this));
    QPalette viewport = m_contentEditor->viewport()->palette();
    viewport.setColor(QPalette::Base, Qt::transparent);
    m_contentEditor->viewport()->setPalette(viewport);
}

void WorkspaceEditorColumn::changeEvent(QEvent* event) {
    BrandBackdrop::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refreshColors();
    }
}

} // namespace quillora
