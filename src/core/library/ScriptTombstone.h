#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace quillora {

// The record of a deleted script.
struct ScriptTombstone {
    QUuid id;
    QDateTime deletedAt;
    // The service version of the script when it was deleted; 0 without a local copy to take it from.
    std::int64_t lastKnownVersion = 0;
    // True while the deletion still has to be pushed.
    bool pending = true;

    [[nodiscard]] nlohmann::json toJson() const;
    // Strict reading; throws LibraryFormatError.
    [[nodiscard]] static ScriptTombstone fromJson(const nlohmann::json& json);

    friend bool operator==(const ScriptTombstone&, const ScriptTombstone&) = default;
};

} // namespace quillora

Q_DECLARE_METATYPE(quillora::ScriptTombstone)
