#pragma once

#include "library/ScriptDocument.h"

#include <QUuid>

#include <optional>

namespace quillora {

// What the user asked the editor to do next; held behind the discard confirmation while the draft has
// unsaved changes.
class EditorTransition {
public:
    // "delete" and "new" are keywords here, hence deleteScript and newScript.
    enum class Kind { select, deleteScript, newScript, importScript };

    // Show another script; none selects nothing.
    [[nodiscard]] static EditorTransition select(const std::optional<QUuid>& id) { return {Kind::select, id, {}}; }
    // Ask to delete this script.
    [[nodiscard]] static EditorTransition deleteScript(const ScriptDocument& script) {
        return {Kind::deleteScript, {}, script};
    }
    // Start a new, unsaved script.
    [[nodiscard]] static EditorTransition newScript() { return {Kind::newScript, {}, {}}; }
    // Import a file as a new script.
    [[nodiscard]] static EditorTransition importScript() { return {Kind::importScript, {}, {}}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::optional<QUuid>& selection() const { return m_selection; }
    [[nodiscard]] const std::optional<ScriptDocument>& script() const { return m_script; }

    friend bool operator==(const EditorTransition&, const EditorTransition&) = default;

private:
    EditorTransition(Kind kind, std::optional<QUuid> selection, std::optional<ScriptDocument> script)
        : m_kind(kind)
        , m_selection(std::move(selection))
        , m_script(std::move(script)) {}

    Kind m_kind;
    std::optional<QUuid> m_selection;
    std::optional<ScriptDocument> m_script;
};

} // namespace quillora
