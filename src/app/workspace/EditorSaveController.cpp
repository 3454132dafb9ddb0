#include "workspace/EditorSaveController.h"

#include "library/ScriptLibrary.h"
#include "json/JSONValue.h"

#include <algorithm>

namespace quillora {

namespace {

const ScriptDocument* findScript(const QList<ScriptDocument>& scripts, const QUuid& id) {
    const auto found =
        std::find_if(scripts.cbegin(), scripts.cend(), [&](const auto& script) { return script.id == id; });
    return found == scripts.cend() ? nullptr : &*found;
}

} // namespace

EditorSaveController::SaveResult EditorSaveController::save(ScriptEditorDraft draft) {
    // A draft from another scope would land in the wrong account's library.
    if (draft.accountID != m_library.accountID()) {
        return SaveResult::conflict(std::move(draft));
    }

    bool retriedWrite = false;
    if (m_library.errorMessage()) {
        if (!m_library.retryPersistence()) {
            return SaveResult::writeFailed(std::move(draft));
        }
        retriedWrite = true;
    }

    if (draft.isNew()) {
        if (draft.content.trimmed().isEmpty()) {
            return SaveResult::invalid();
        }
        // A first save that created the script but failed to write must not create a second one.
        if (draft.pendingCreationID) {
            m_library.updateScript(*draft.pendingCreationID, draft.title, draft.content);
        } else {
            draft.pendingCreationID = m_library.createScript(draft.title, draft.content);
        }
    } else if (draft.hasUnsavedChanges()) {
        const ScriptDocument* stored = findScript(m_library.scripts(), draft.source->id);
        if (!stored) {
            return SaveResult::conflict(std::move(draft));
        }
        // After a failed write the library already holds this draft's text, which is no change underneath.
        // Only the text counts: a new reader appearance, version or sync state is no conflict.
        if (!retriedWrite && (!canonicallyEqual(stored->title, draft.source->title) ||
                              !canonicallyEqual(stored->content, draft.source->content))) {
            return SaveResult::conflict(std::move(draft));
        }
        m_library.updateScript(draft.source->id, draft.title, draft.content);
    }

    if (m_library.errorMessage()) {
        return SaveResult::writeFailed(std::move(draft));
    }
    return completed(draft);
}

EditorSaveController::SaveResult EditorSaveController::completed(const ScriptEditorDraft& draft) const {
    const std::optional<QUuid> id = draft.pendingCreationID ? draft.pendingCreationID
                                    : draft.source          ? std::optional(draft.source->id)
                                                            : std::nullopt;
    const ScriptDocument* stored = id ? findScript(m_library.scripts(), *id) : nullptr;
    if (!stored) {
        return SaveResult::writeFailed(draft);
    }
    return SaveResult::saved(ScriptEditorDraft::of(*stored, m_library.accountID()));
}

} // namespace quillora
