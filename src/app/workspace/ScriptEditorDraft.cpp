/*
 * Makes clean drafts from stored scripts and tells whether a draft's text differs from its source.
 */
#include "workspace/ScriptEditorDraft.h"

#include "json/JSONValue.h"

namespace quillora {

ScriptEditorDraft ScriptEditorDraft::of(const ScriptDocument& script, const std::optional<QUuid>& accountID) {
    ScriptEditorDraft draft;
    draft.accountID = accountID;
    draft.source = script;
    draft.returnSelectionID = script.id;
    draft.title = script.title;
    draft.content = script.content;
    return draft;
}

bool ScriptEditorDraft::hasUnsavedChanges() const {
    if (!source) {
        // With no source to compare with, a draft is clean only while it has the default title and
        // no content.
        return !canonicallyEqual(title, kNewTitle) || !content.isEmpty();
    }
    return !canonicallyEqual(title, source->title) || !canonicallyEqual(content, source->content);
}

} // namespace quillora
