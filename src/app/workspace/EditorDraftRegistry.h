#pragma once

#include <functional>

namespace quillora {

// The two hooks through which code outside the workspace view saves the open draft or asks whether any
// draft is unsaved. One per process; the view installs them when it first comes on screen and replaces
// them afterwards. Main thread only.
class EditorDraftRegistry {
public:
    using Hook = std::function<bool()>;

    [[nodiscard]] static EditorDraftRegistry& shared();

    EditorDraftRegistry(const EditorDraftRegistry&) = delete;
    EditorDraftRegistry& operator=(const EditorDraftRegistry&) = delete;

    // Saves the open draft; true when it was saved (false also when no draft is open).
    [[nodiscard]] const Hook& saveCurrent() const { return m_saveCurrent; }
    void setSaveCurrent(Hook hook) { m_saveCurrent = std::move(hook); }
    // True when any draft has unsaved changes or the library holds changes it could not write.
    [[nodiscard]] const Hook& hasUnsavedDrafts() const { return m_hasUnsavedDrafts; }
    void setHasUnsavedDrafts(Hook hook) { m_hasUnsavedDrafts = std::move(hook); }

    // What every caller does: without the hook the save counts as done...
    [[nodiscard]] bool runSaveCurrent() const { return !m_saveCurrent || m_saveCurrent(); }
    // ...and nothing counts as unsaved.
    [[nodiscard]] bool anyUnsavedDrafts() const { return m_hasUnsavedDrafts && m_hasUnsavedDrafts(); }

private:
    EditorDraftRegistry() = default;

    Hook m_saveCurrent;
    Hook m_hasUnsavedDrafts;
};

} // namespace quillora
