// Conversions between the service's script records and the library's records.
#include "sync/ScriptWire.h"

#include "library/ScriptDocument.h"
#include "library/ScriptTombstone.h"

namespace quillora {

ScriptDocument ScriptWire::toDocument() const {
    ScriptDocument document;
    document.id = clientID;
    document.title = title;
    document.content = content;
    document.createdAt = updatedAt;
    document.modifiedAt = updatedAt;
    // The service may send any size and speed: the size is taken as sent, the speed is clamped.
    document.appearance = ScriptAppearance(fontSize, textColorName, backgroundColorName, scrollSpeed);
    document.version = version;
    document.syncState = ScriptSyncState::Synced;
    document.serverExtraFields = extraFields;
    return document;
}

ScriptWire ScriptWire::fromDocument(const ScriptDocument& script) {
    ScriptWire wire;
    wire.clientID = script.id;
    wire.title = script.title;
    wire.content = script.content;
    wire.fontSize = script.appearance.fontPointSize;
    wire.textColorName = script.appearance.textColorName;
    wire.backgroundColorName = script.appearance.backgroundColorName;
    wire.scrollSpeed = script.appearance.speedMultiplier; // a multiplier on both sides, not points per second
    wire.version = script.version;
    wire.updatedAt = script.modifiedAt;
    wire.extraFields = script.serverExtraFields;
    return wire;
}

ScriptWire ScriptWire::fromTombstone(const ScriptTombstone& tombstone, const ScriptDocument& script) {
    ScriptWire wire = fromDocument(script);
    wire.deletedAt = tombstone.deletedAt;
    return wire;
}

ScriptWire ScriptWire::fromTombstone(const ScriptTombstone& tombstone) {
    ScriptWire wire;
    wire.clientID = tombstone.id;
    wire.version = tombstone.lastKnownVersion;
    wire.updatedAt = tombstone.deletedAt;
    wire.deletedAt = tombstone.deletedAt;
    return wire;
}

} // namespace quillora
