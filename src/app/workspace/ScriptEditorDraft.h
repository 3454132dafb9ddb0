#pragma once

#include "library/ScriptDocument.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quillora {

// The editor's working copy of one script: typing changes the draft, never the library, until it is saved.
struct ScriptEditorDraft {
    static inline const QString kNewTitle = QStringLiteral("Untitled script");

    // The library scope the draft was made in; none for the guest scope.
    std::optional<QUuid> accountID;
    // The stored script as it was when the draft was made or last saved; none for a new script.
    std::optional<ScriptDocument> source;
    // The script to select again when a new draft is discarded.
    std::optional<QUuid> returnSelectionID;
    QString title;
    QString content;
    // The script that the first save of a new draft created, so later saves update it.
    std::optional<QUuid> pendingCreationID;

    // A clean working copy of a stored script in the given scope.
    [[nodiscard]] static ScriptEditorDraft of(const ScriptDocument& script, const std::optional<QUuid>& accountID);

    [[nodiscard]] bool isNew() const { return !source.has_value(); }
    // Compared as typed, without trimming: a space typed into a new draft is a change.
    [[nodiscard]] bool hasUnsavedChanges() const;

    friend bool operator==(const ScriptEditorDraft&, const ScriptEditorDraft&) = default;
};

} // namespace quillora
