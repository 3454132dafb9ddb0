#pragma once

#include "json/JSONValue.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>

namespace quillora {

struct ScriptDocument;
struct ScriptTombstone;

// One script as the account service sends and receives it. The known keys are read leniently with
// defaults; every other key is kept verbatim in extraFields and written back, so fields a newer service
// adds survive a round trip through this client.
struct ScriptWire {
    QUuid clientID;
    QString title;
    QString content;
    double fontSize = 24;
    QString textColorName = QStringLiteral("white");
    QString backgroundColorName = QStringLiteral("black");
    double scrollSpeed = 1.0; // a multiple of 50 points per second, like ScriptAppearance::speedMultiplier
    std::int64_t version = 0;
    QDateTime updatedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    std::optional<QDateTime> deletedAt;
    JSONValue::Object extraFields;

    // The ten keys this client interprets.
    [[nodiscard]] static const std::set<QString>& knownKeys();

    // Throws JSONDecodeError with "Script must be a JSON object" or "client_id must be a UUID string";
    // a known key of the wrong kind only gives its default.
    [[nodiscard]] static ScriptWire fromValue(const JSONValue& value);
    [[nodiscard]] static ScriptWire fromJson(const nlohmann::json& json);

    // The extra fields with the ten known keys set over them, "deleted_at" null for a live script.
    // Throws std::domain_error when a number is not finite.
    [[nodiscard]] JSONValue toValue() const;
    [[nodiscard]] nlohmann::json toJson() const;

    [[nodiscard]] bool isDeletion() const { return deletedAt.has_value(); }

    // The library's copy of a pulled record: synced, both dates from updatedAt, the speed clamped.
    [[nodiscard]] ScriptDocument toDocument() const;
    // The record pushed for a pending script.
    [[nodiscard]] static ScriptWire fromDocument(const ScriptDocument& script);
    // The record pushed for a pending deletion whose script the library still holds.
    [[nodiscard]] static ScriptWire fromTombstone(const ScriptTombstone& tombstone, const ScriptDocument& script);
    // The bare record pushed for a pending deletion whose script is gone.
    [[nodiscard]] static ScriptWire fromTombstone(const ScriptTombstone& tombstone);

    friend bool operator==(const ScriptWire& lhs, const ScriptWire& rhs);
};

} // namespace quillora
