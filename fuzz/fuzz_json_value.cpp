// JSON values: any body parses to a value or fails, whatever its nesting; a value that reads is copied,
// compared, written and read back the same, and nothing recurses deeper than a value may nest.
#include "FuzzCheck.h"

#include "json/CloudJSON.h"
#include "json/JSONValue.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // Any tree, however deep (nlohmann builds and frees it without recursion), is decoded or refused.
    std::optional<JSONValue> fromAnyTree;
    const auto tree = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!tree.is_discarded()) {
        try {
            fromAnyTree = JSONValue::fromJson(tree);
        } catch (const JSONDecodeError&) {
        }
    }

    std::optional<JSONValue> value;
    try {
        value = JSONValue::fromJson(CloudJSON::parse(bytes));
    } catch (const JSONDecodeError&) {
        fuzz::require(!fromAnyTree, "a body refused as too deep is refused as a value too");
        return 0;
    }
    fuzz::require(fromAnyTree.has_value() && *fromAnyTree == *value, "both readers agree");

    const JSONValue copy = *value;
    fuzz::require(copy == *value, "a copy equals its original");
    (void)value->intValue();
    const auto again = JSONValue::fromJson(CloudJSON::parse(CloudJSON::serialize(value->toJson())));
    fuzz::require(again == *value, "a written value reads back unchanged");
    if (value->kind() == JSONValue::Kind::Object) {
        fuzz::require(JSONValue::object(objectFromJson(value->toJson())) == *value, "an object's members read back");
    }
    return 0;
}
