/*
 * Holds the library and the two columns together: it reacts to library changes, settles which
 * draft the editor shows and then has both columns redraw. The library's change signals meet in
 * scheduleLibraryChange(), which queues a single handleLibraryChange(). That pass compares the
 * selection and the account with the values last seen, and lets the matching handlers keep, set
 * aside or replace m_draft. Only then does refresh() run, so the columns read a settled state.
 * User actions such as play and import go the other way, from the columns through this view to the
 * library.
 */
#include "workspace/WorkspaceView.h"

#include "library/ScriptLibrary.h"
#include "theme/BrandColor.h"
#include "workspace/EditorDraftRegistry.h"
#include "workspace/WorkspaceDialogs.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceSidebar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QSplitter>

#include <exception>

namespace quillora {

namespace {

// The same value as WorkspaceSidebar::kIdealWidth, which the sidebar gives as its size hint.
constexpr int kSidebarIdealWidth = 270;

// The split view's divider: a hairline in the border colour.
class WorkspaceSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    // QSplitter calls this itself when it needs a handle for a widget, and owns the result.
    QSplitterHandle* createHandle() override { return new Handle(orientation(), this); }

private:
    class Handle : public QSplitterHandle {
    public:
        using QSplitterHandle::QSplitterHandle;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            // Ink goes down first, so if the border colour is translucent it blends with the
            // window's ground.
            painter.fillRect(rect(), BrandColor::ink().resolve(this));
            painter.fillRect(rect(), BrandColor::border().resolve(this));
        }
    };
};

} // namespace

// The references and actions are set before the body runs, which matters because both columns
// receive this view while it is still being built; the sidebar's constructor already calls
// settings() and account(). The draft is not loaded here but in showEvent().
WorkspaceView::WorkspaceView(ScriptLibrary& library, PlaybackController& playback, WorkspaceAccount& account,
                             SettingsStore& settings, Action showOverlay, Action showAccount,
                             std::unique_ptr<WorkspaceDialogs> dialogs, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_playback(playback)
    , m_account(account)
    , m_settings(settings)
    , m_showOverlay(std::move(showOverlay))
    , m_showAccount(std::move(showAccount))
    , m_dialogs(dialogs ? std::move(dialogs) : WorkspaceDialogs::native())
    , m_seenSelectedID(library.selectedID())
    , m_seenAccountID(library.accountID()) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    m_splitter = new WorkspaceSplitter(Qt::Horizontal, this);
    // Dragging the divider stops at a column's minimum width and can't fold the column away.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_sidebar = new WorkspaceSidebar(*this, m_splitter);
    m_editorColumn = new WorkspaceEditorColumn(*this, m_splitter);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_editorColumn);
    // When the window is resized, the editor takes the change and the sidebar keeps its width.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // At the minimum window width this gives 270 to the sidebar and 900 - 270 = 630 to the editor.
    m_splitter->setSizes({kSidebarIdealWidth, kMinimumWidth - kSidebarIdealWidth});

    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_splitter);

    // The account has no connection of its own here; a changed accountID is found by comparison in
    // the pass these signals queue.
    connect(&m_library, &ScriptLibrary::scriptsChanged, this, &WorkspaceView::scheduleLibraryChange);
    connect(&m_library, &ScriptLibrary::tombstonesChanged, this, &WorkspaceView::scheduleLibraryChange);
    connect(&m_library, &ScriptLibrary::selectedIDChanged, this, &WorkspaceView::scheduleLibraryChange);
    connect(&m_library, &ScriptLibrary::errorMessageChanged, this, &WorkspaceView::scheduleLibraryChange);
    connect(&m_library, &ScriptLibrary::localChangeCountChanged, this, &WorkspaceView::scheduleLibraryChange);
    // Not queued with the others: a save in flight is settled as soon as the writes end.
    connect(&m_library, &ScriptLibrary::writesFinished, this, &WorkspaceView::finishSaveInFlight);
    refresh();
}

// Defined here because the header only forward-declares WorkspaceDialogs, and unique_ptr needs the
// full type to delete it.
WorkspaceView::~WorkspaceView() = default;

// A repeated value does nothing, so the same command can be passed in again without creating a
// second script. The first value must be non-null, since the stored one starts as null.
void WorkspaceView::setNewScriptRequest(const QUuid& request) {
    if (request == m_newScriptRequest) {
        return;
    }
    m_newScriptRequest = request;
    requestNewScript();
}

void WorkspaceView::showOverlay() const {
    if (m_showOverlay) {
        m_showOverlay();
    }
}

void WorkspaceView::showAccount() const {
    if (m_showAccount) {
        m_showAccount();
    }
}

void WorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; the
    // draft then stays as it is.
    if (event->spontaneous()) {
        return;
    }
    // An unsaved draft of the current account survives closing and reopening the window. Any other
    // draft is loaded again from the current selection.
    if (!m_draft || m_draft->accountID != m_library.accountID() || !m_draft->hasUnsavedChanges()) {
        restoreDraftForCurrentSelection();
    }
    // Change handlers compare with what the view showed when it came on screen.
    m_seenSelectedID = m_library.selectedID();
    m_seenAccountID = m_library.accountID();
    installHooks();
}

void WorkspaceView::installHooks() {
    // The hooks outlive a closed window; once the view itself is gone they act as if none were set.
    const QPointer<WorkspaceView> view(this);
    // With the view gone there is nothing left to save, so the save hook reports success and the
    // other one reports no unsaved drafts.
    EditorDraftRegistry::shared().setSaveCurrent([view] { return view ? view->saveDraft() : true; });
    EditorDraftRegistry::shared().setHasUnsavedDrafts([view] { return view && view->hasUnsavedDrafts(); });
}

// If one library step emits both scriptsChanged and selectedIDChanged, the first queues the pass
// and the second returns early. Qt drops the queued call if the view is destroyed before it runs.
void WorkspaceView::scheduleLibraryChange() {
    if (m_libraryChangePending) {
        return;
    }
    m_libraryChangePending = true;
    QMetaObject::invokeMethod(this, &WorkspaceView::handleLibraryChange, Qt::QueuedConnection);
}

void WorkspaceView::handleLibraryChange() {
    // Cleared before any handler runs, so a library change made by a handler queues another pass
    // and is not lost.
    m_libraryChangePending = false;
    const std::optional<QUuid> selected = m_library.selectedID();
    const std::optional<QUuid> account = m_library.accountID();
    const bool selectionChanged = selected != m_seenSelectedID;
    const bool scopeChanged = account != m_seenAccountID;
    m_seenSelectedID = selected;
    m_seenAccountID = account;
    if (selectionChanged) {
        selectedIDDidChange();
    }
    if (scopeChanged) {
        accountIDDidChange();
    }
    followStoredScript();
    refresh();
}

void WorkspaceView::followStoredScript() {
    // A draft without unsaved changes shows what is stored, also after a sync put another text under it.
    // One with unsaved changes keeps the user's text; its save then meets the changed script as a conflict.
    if (!m_draft || !m_draft->source || m_draft->accountID != m_library.accountID() || m_draft->hasUnsavedChanges()) {
        return;
    }
    const std::optional<ScriptDocument> stored = m_library.document(m_draft->source->id);
    // An equal script leaves the draft untouched. One that is no longer stored does too, since
    // there is nothing to replace it with.
    if (stored && *stored != *m_draft->source) {
        m_draft = freshDraft(*stored);
    }
}

void WorkspaceView::selectedIDDidChange() {
    if (!m_draft || m_draft->accountID != m_library.accountID()) {
        restoreDraftForCurrentSelection();
    } else if (m_draft->hasUnsavedChanges()) {
        // The edited draft stays on screen; it is only set aside in case the user leaves it.
        cacheCurrentDraft();
    } else {
        restoreDraftForCurrentSelection();
    }
}

void WorkspaceView::accountIDDidChange() {
    // Caching comes first because restoring replaces m_draft. The draft carries its own accountID,
    // so it is filed under the account it was written in, although the library has already moved
    // on.
    cacheCurrentDraft();
    restoreDraftForCurrentSelection();
}

// Also carries the failed-export message. It refreshes directly, because this value belongs to the
// view and no library signal announces it.
void WorkspaceView::setImportError(const std::optional<QString>& message) {
    m_importError = message;
    refresh();
}

std::optional<QString> WorkspaceView::bannerMessage() const {
    if (m_library.errorMessage()) {
        return m_library.errorMessage();
    }
    return m_importError;
}

void WorkspaceView::presentImporter() {
    // Typed text is set aside before the import can change the selection. The error check follows,
    // so with a library error the text is still cached but no file panel opens.
    cacheCurrentDraft();
    if (m_library.errorMessage()) {
        return;
    }
    const std::optional<QString> file = m_dialogs->chooseImportFile(this);
    if (!file) {
        return;
    }
    // The old message is cleared only once a file is chosen; cancelling the panel leaves it in the
    // banner.
    setImportError(std::nullopt);
    try {
        m_library.importScript(*file);
    } catch (const std::exception& error) {
        setImportError(QString::fromUtf8(error.what()));
    }
}

// Unlike the import, this does not stop at a library error, because that is when the sidebar
// offers it.
void WorkspaceView::presentRecoveryExporter() {
    const std::optional<QString> file = m_dialogs->chooseRecoveryExportFile(this);
    if (!file) {
        return;
    }
    try {
        m_library.exportRecovery(*file);
    } catch (const std::exception&) {
        setImportError(kExportFailedMessage);
    }
}

// Saving comes first, so the script read from the library afterwards includes what was typed; a
// failed save ends the attempt. Content of only spaces and line breaks trims to nothing, and the
// overlay stays closed.
void WorkspaceView::play() {
    if (!saveDraft()) {
        return;
    }
    const std::optional<ScriptDocument> selected = m_library.selectedScript();
    if (!selected || selected->content.trimmed().isEmpty()) {
        return;
    }
    showOverlay();
}

void WorkspaceView::refresh() {
    m_sidebar->refresh();
    m_editorColumn->refresh();
}

void WorkspaceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), BrandColor::ink().resolve(this));
}

} // namespace quillora
