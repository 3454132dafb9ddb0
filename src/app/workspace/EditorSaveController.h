#pragma once

#include "workspace/ScriptEditorDraft.h"

#include <optional>

namespace quillora {

class ScriptLibrary;

// Writes one editor draft into the library. Holds no state between saves; main thread only.
class EditorSaveController {
public:
    class SaveResult {
    public:
        enum class Kind {
            // The text is stored; the draft is a fresh copy of the stored script.
            saved,
            // The library could not write (its errorMessage says why); the draft is the one to keep editing.
            writeFailed,
            // The draft's scope is not the library's, or its script was removed or changed underneath;
            // nothing was written and the draft comes back unchanged.
            conflict,
            // A new draft with blank content; nothing was written.
            invalid,
        };

        [[nodiscard]] static SaveResult saved(ScriptEditorDraft draft) { return {Kind::saved, std::move(draft)}; }
        [[nodiscard]] static SaveResult writeFailed(ScriptEditorDraft draft) {
            return {Kind::writeFailed, std::move(draft)};
        }
        [[nodiscard]] static SaveResult conflict(ScriptEditorDraft draft) { return {Kind::conflict, std::move(draft)}; }
        [[nodiscard]] static SaveResult invalid() { return {Kind::invalid, std::nullopt}; }

        [[nodiscard]] Kind kind() const { return m_kind; }
        // Present for every kind but invalid.
        [[nodiscard]] const std::optional<ScriptEditorDraft>& draft() const { return m_draft; }

        friend bool operator==(const SaveResult&, const SaveResult&) = default;

    private:
        SaveResult(Kind kind, std::optional<ScriptEditorDraft> draft)
            : m_kind(kind)
            , m_draft(std::move(draft)) {}

        Kind m_kind;
        std::optional<ScriptEditorDraft> m_draft;
    };

    explicit EditorSaveController(ScriptLibrary& library)
        : m_library(library) {}

    // Never throws; may create or update one script, which saves the library file.
    [[nodiscard]] SaveResult save(ScriptEditorDraft draft);

private:
    [[nodiscard]] SaveResult completed(const ScriptEditorDraft& draft) const;

    ScriptLibrary& m_library;
};

} // namespace quillora
