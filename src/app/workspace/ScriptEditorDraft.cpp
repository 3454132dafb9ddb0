#include "workspace/ScriptEditorDraft.h"

#include "cloud/JSONValue.h"

namespace quillora {

bool ScriptEditorDraft::hasUnsavedChanges() const {
    if (!source) {
        return !canonicallyEqual(title, kNewTitle) || !content.isEmpty();
    }
    return !canonicallyEqual(title, source->title) || !canonicallyEqual(content, source->content);
}

} // namespace quillora
