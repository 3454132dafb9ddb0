#pragma once

#include "json/JSONValue.h"

#include <QDateTime>

namespace quillora {

// The account's synchronised reader settings. The payload is kept as it came (the sync driver reads
// its keys); every key besides "payload" and "updated_at" is kept verbatim and written back.
struct SettingsWire {
    JSONValue::Object payload;
    QDateTime updatedAt;
    JSONValue::Object extraFields;

    // Throws JSONDecodeError with "Settings must be a JSON object". A missing or unreadable
    // "updated_at" gives now, the moment of reading.
    [[nodiscard]] static SettingsWire fromValue(const JSONValue& value,
                                                const QDateTime& now = QDateTime::currentDateTimeUtc());
    [[nodiscard]] static SettingsWire fromJson(const nlohmann::json& json);

    [[nodiscard]] JSONValue toValue() const;
    [[nodiscard]] nlohmann::json toJson() const;

    friend bool operator==(const SettingsWire&, const SettingsWire&) = default;
};

} // namespace quillora
