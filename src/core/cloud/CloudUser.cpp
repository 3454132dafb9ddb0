/*
 * Reads and writes the service's user record as JSON and compares two users. An absent name stays
 * distinct from an empty one, both when written and when compared.
 */
#include "cloud/CloudUser.h"

#include "json/CloudJSON.h"
#include "json/JSONValue.h"

namespace quillora {

CloudUser CloudUser::fromJson(const nlohmann::json& json) {
    CloudUser user;
    user.id = CloudJSON::requiredUUID(json, "id");
    user.email = CloudJSON::requiredString(json, "email");
    user.firstName = CloudJSON::optionalString(json, "first_name");
    user.lastName = CloudJSON::optionalString(json, "last_name");
    user.isVerified = CloudJSON::requiredBool(json, "is_verified");
    return user;
}

nlohmann::json CloudUser::toJson() const {
    auto json = nlohmann::json::object();
    json["id"] = CloudJSON::toJson(CloudJSON::text(id));
    json["email"] = CloudJSON::toJson(email);
    // An absent name leaves its key out instead of writing null; an empty one is written.
    if (firstName) {
        json["first_name"] = CloudJSON::toJson(*firstName);
    }
    if (lastName) {
        json["last_name"] = CloudJSON::toJson(*lastName);
    }
    json["is_verified"] = isVerified;
    return json;
}

namespace {

bool sameName(const std::optional<QString>& lhs, const std::optional<QString>& rhs) {
    // Comparing presence first means both hold a text once they are dereferenced. Two absent names
    // are equal.
    return lhs.has_value() == rhs.has_value() && (!lhs || canonicallyEqual(*lhs, *rhs));
}

} // namespace

bool operator==(const CloudUser& lhs, const CloudUser& rhs) {
    // A precomposed "é" equals "e" plus a combining accent here, which QString's own == would call
    // different.
    return lhs.id == rhs.id && canonicallyEqual(lhs.email, rhs.email) && sameName(lhs.firstName, rhs.firstName) &&
           sameName(lhs.lastName, rhs.lastName) && lhs.isVerified == rhs.isVerified;
}

} // namespace quillora
