// The draft logic of the workspace view: which working copy the editor shows, how unsaved copies are set
// aside and brought back, and how transitions, saves and discards change them.
#include "workspace/WorkspaceView.h"

#include "library/ScriptLibrary.h"
#include "workspace/EditorSaveController.h"
#include "workspace/WorkspaceDialogs.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QWidget>

namespace quillora {

namespace {

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString scopeOf(const std::optional<QUuid>& account) {
    return account ? uuidText(*account) : QStringLiteral("guest");
}

const QString kNewKey = QStringLiteral("new");

} // namespace

QString WorkspaceView::cacheKey(const ScriptEditorDraft& draft) {
    return scopeOf(draft.accountID) + QLatin1Char(':') + (draft.source ? uuidText(draft.source->id) : kNewKey);
}

QString WorkspaceView::scopeText() const {
    return scopeOf(m_library.accountID());
}

ScriptEditorDraft WorkspaceView::freshDraft(const ScriptDocument& script) const {
    return ScriptEditorDraft::of(script, m_library.accountID());
}

void WorkspaceView::cacheCurrentDraft() {
    if (m_draft && m_draft->hasUnsavedChanges()) {
        m_draftCache.insert(cacheKey(*m_draft), *m_draft);
    }
}

void WorkspaceView::restoreDraftForCurrentSelection() {
    const std::optional<ScriptDocument> selected = m_library.selectedScript();
    if (m_draft && m_draft->accountID != m_library.accountID()) {
        cacheCurrentDraft();
        m_draft.reset();
    }

    // An unsaved new script of this scope wins over the selection.
    const QString newKey = scopeText() + QLatin1Char(':') + kNewKey;
    const auto cachedNew = m_draftCache.constFind(newKey);
    if (cachedNew != m_draftCache.cend() && cachedNew->hasUnsavedChanges()) {
        m_draft = *cachedNew;
        refresh();
        return;
    }

    if (!selected) {
        if (cachedNew != m_draftCache.cend()) {
            m_draft = *cachedNew;
        } else if (!(m_draft && m_draft->isNew())) {
            m_draft.reset();
        }
        refresh();
        return;
    }

    const auto cached = m_draftCache.constFind(scopeText() + QLatin1Char(':') + uuidText(selected->id));
    m_draft = cached != m_draftCache.cend() ? *cached : freshDraft(*selected);
    refresh();
}

bool WorkspaceView::saveDraft() {
    // Nothing typed is nothing refused: the reader and quitting go ahead, also in the moment between a scope
    // switch (a saved sign-in restored) and this view hearing of it.
    if (!m_draft || !m_draft->hasUnsavedChanges()) {
        return true;
    }
    const QString key = cacheKey(*m_draft);
    ScriptEditorDraft unsaved = *m_draft;
    const auto result = EditorSaveController(m_library).save(*m_draft);
    bool saved = false;
    switch (result.kind()) {
    case EditorSaveController::SaveResult::Kind::saved:
        m_draftCache.remove(key);
        m_draft = result.draft();
        saved = true;
        // The first of several saves before the writes end holds the draft to give back.
        if (m_library.hasPendingWrites() && !m_saveInFlight) {
            if (unsaved.isNew()) {
                unsaved.pendingCreationID = m_draft->source->id;
            }
            m_saveInFlight = SaveInFlight{std::move(unsaved), cacheKey(*m_draft)};
        }
        break;
    case EditorSaveController::SaveResult::Kind::writeFailed:
        m_draft = result.draft();
        break;
    case EditorSaveController::SaveResult::Kind::conflict:
        m_draft = result.draft();
        setImportError(kConflictMessage);
        break;
    case EditorSaveController::SaveResult::Kind::invalid:
        break;
    }
    refresh();
    return saved;
}

void WorkspaceView::finishSaveInFlight() {
    std::optional<SaveInFlight> inFlight = std::exchange(m_saveInFlight, std::nullopt);
    if (!inFlight || !m_library.errorMessage() || m_library.writeRecoveries().empty() ||
        inFlight->unsaved.accountID != m_library.accountID()) {
        return;
    }
    // As a save that failed at once would have left it: the draft before the save, with what was typed since.
    ScriptEditorDraft failed = std::move(inFlight->unsaved);
    if (m_draft && cacheKey(*m_draft) == inFlight->savedKey) {
        failed.title = m_draft->title;
        failed.content = m_draft->content;
        m_draft = failed;
    } else if (!m_draftCache.contains(cacheKey(failed))) {
        m_draftCache.insert(cacheKey(failed), failed);
    }
    refresh();
}

bool WorkspaceView::hasUnsavedDrafts() const {
    // A write still running may yet fail and leave text unsaved: the answer waits for it.
    m_library.waitForWrites();
    // Only text the user typed counts: a draft's, or a change the library kept in memory because it could not
    // write it. A library file that could not be read holds nothing of this run, so it alone asks nothing.
    if (!m_library.writeRecoveries().empty() || (m_draft && m_draft->hasUnsavedChanges())) {
        return true;
    }
    return std::any_of(m_draftCache.cbegin(), m_draftCache.cend(),
                       [](const ScriptEditorDraft& cached) { return cached.hasUnsavedChanges(); });
}

void WorkspaceView::requestNewScript() {
    if (m_library.errorMessage()) {
        return;
    }
    requestTransition(EditorTransition::newScript());
}

void WorkspaceView::requestSelection(const std::optional<QUuid>& id) {
    if (id == selectedIDBinding()) {
        return;
    }
    requestTransition(EditorTransition::select(id));
}

void WorkspaceView::requestTransition(const EditorTransition& transition) {
    if (m_draft && m_draft->hasUnsavedChanges()) {
        m_pendingTransition = transition;
        m_showingDiscardConfirmation = true;
        refresh();
        confirmDiscard();
        return;
    }
    perform(transition);
}

void WorkspaceView::perform(const EditorTransition& transition) {
    switch (transition.kind()) {
    case EditorTransition::Kind::select:
        m_library.setSelectedID(transition.selection());
        restoreDraftForCurrentSelection();
        break;
    case EditorTransition::Kind::deleteScript:
        m_pendingDeletion = transition.script();
        m_showingDeleteConfirmation = true;
        refresh();
        confirmDelete();
        break;
    case EditorTransition::Kind::newScript: {
        const std::optional<QUuid> previous = m_library.selectedID();
        m_library.setSelectedID(std::nullopt);
        ScriptEditorDraft draft;
        draft.accountID = m_library.accountID();
        draft.returnSelectionID = previous;
        draft.title = ScriptEditorDraft::kNewTitle;
        m_draft = draft;
        refresh();
        // What the user types next names the new script.
        m_editorColumn->beginTitleEditing();
        break;
    }
    case EditorTransition::Kind::importScript:
        presentImporter();
        break;
    }
}

void WorkspaceView::discardCurrentDraft() {
    if (!m_draft) {
        return;
    }
    m_draftCache.remove(cacheKey(*m_draft));
    if (m_draft->isNew()) {
        m_library.setSelectedID(m_draft->returnSelectionID);
    }
    const std::optional<ScriptDocument> selected = m_library.selectedScript();
    m_draft = selected ? std::optional(freshDraft(*selected)) : std::nullopt;
    refresh();
}

void WorkspaceView::applicationWillTerminate() {
    if (m_draft && m_draft->isNew() && m_draft->accountID == m_library.accountID()) {
        m_library.setSelectedID(m_draft->returnSelectionID);
    }
}

void WorkspaceView::confirmDiscard() {
    const WorkspaceConfirmation confirmation{
        QStringLiteral("Discard unsaved changes?"),
        QStringLiteral("Your saved script stays unchanged until you choose Save or open the reader."),
        {{QStringLiteral("Discard Changes"), QMessageBox::DestructiveRole},
         {QStringLiteral("Keep Editing"), QMessageBox::RejectRole}}};
    const auto shownKey = [this] {
        return m_draft ? std::optional(cacheKey(*m_draft)) : std::nullopt;
    };
    const std::optional<QString> askedAbout = shownKey();
    // Keep Editing gives the keyboard back to the field being edited.
    QWidget* const editing = m_editorColumn->editingField();
    const std::optional<int> answer = m_dialogs->confirm(this, confirmation);
    m_showingDiscardConfirmation = false;
    const std::optional<EditorTransition> held = std::exchange(m_pendingTransition, std::nullopt);
    // The scope may have changed while the question was open (a sign-out from a background sync): the
    // draft on screen is then another one, possibly unsaved work brought back from the cache, which the
    // answer was not about. It is kept, and the held transition is dropped.
    if (answer == 0 && held && shownKey() == askedAbout) {
        discardCurrentDraft();
        perform(*held);
    } else if (m_editorColumn->isEditorShown()) {
        editing->setFocus(Qt::OtherFocusReason);
    }
    refresh();
}

void WorkspaceView::confirmDelete() {
    const WorkspaceConfirmation confirmation{QStringLiteral("Delete this script?"),
                                             QStringLiteral("This removes “") +
                                                 (m_pendingDeletion ? m_pendingDeletion->title : QString()) +
                                                 QStringLiteral("” from this computer."),
                                             {{QStringLiteral("Delete Script"), QMessageBox::DestructiveRole},
                                              {QStringLiteral("Cancel"), QMessageBox::RejectRole}}};
    const std::optional<int> answer = m_dialogs->confirm(this, confirmation);
    m_showingDeleteConfirmation = false;
    const std::optional<ScriptDocument> pending = std::exchange(m_pendingDeletion, std::nullopt);
    if (answer == 0 && pending) {
        m_library.deleteScript(pending->id);
    }
    refresh();
}

std::optional<QUuid> WorkspaceView::selectedIDBinding() const {
    if (m_draft) {
        return m_draft->source ? std::optional(m_draft->source->id) : std::nullopt;
    }
    return m_library.selectedID();
}

QString WorkspaceView::titleBinding() const {
    if (m_draft) {
        return m_draft->title;
    }
    const auto selected = m_library.selectedScript();
    return selected ? selected->title : QString();
}

void WorkspaceView::setTitleBinding(const QString& title) {
    if (m_draft) {
        m_draft->title = title;
        refresh();
    }
}

QString WorkspaceView::contentBinding() const {
    if (m_draft) {
        return m_draft->content;
    }
    const auto selected = m_library.selectedScript();
    return selected ? selected->content : QString();
}

void WorkspaceView::setContentBinding(const QString& content) {
    if (m_draft) {
        m_draft->content = content;
        refresh();
    }
}

} // namespace quillora
