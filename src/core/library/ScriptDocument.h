#pragma once

#include "library/ScriptAppearance.h"
#include "library/ScriptSyncState.h"
#include "json/JSONValue.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace quillora {

// One script of the library; identified by its id, copied freely.
struct ScriptDocument {
    QUuid id;
    QString title;
    QString content;
    QDateTime createdAt;
    QDateTime modifiedAt;
    ScriptAppearance appearance;
    // The service version this copy is based on; 0 when the service never confirmed it.
    std::int64_t version = 0;
    ScriptSyncState syncState = ScriptSyncState::LocalOnly;
    // Fields of the service's record that the client does not interpret; written back unchanged.
    JSONValue::Object serverExtraFields;

    [[nodiscard]] nlohmann::json toJson() const;
    // Strict reading; throws LibraryFormatError.
    [[nodiscard]] static ScriptDocument fromJson(const nlohmann::json& json);

    // Every field, the sync state included; texts by canonical equivalence, dates as exact instants.
    friend bool operator==(const ScriptDocument& lhs, const ScriptDocument& rhs);
};

// Equal in what the user edits: title, content and appearance (ids, dates, versions and states aside).
[[nodiscard]] bool sameEditedFields(const ScriptDocument& lhs, const ScriptDocument& rhs);

} // namespace quillora

Q_DECLARE_METATYPE(quillora::ScriptDocument)
