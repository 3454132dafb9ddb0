/*
 * Converts the token reply between JSON and its record, using the same four keys both ways and
 * leaving the nested user to CloudUser.
 */
#include "cloud/CloudTokenResponse.h"

#include "json/CloudJSON.h"
#include "json/JSONValue.h"

namespace quillora {

CloudTokenResponse CloudTokenResponse::fromJson(const nlohmann::json& json) {
    CloudTokenResponse response;
    response.accessToken = CloudJSON::requiredString(json, "access_token");
    response.refreshToken = CloudJSON::requiredString(json, "refresh_token");
    response.tokenType = CloudJSON::requiredString(json, "token_type");
    // The first field that fails throws, so no half-filled response is returned. This check covers
    // only a missing key; the content is judged by CloudUser::fromJson().
    const auto user = json.find("user");
    if (user == json.end()) {
        throw JSONDecodeError("Missing object \"user\"");
    }
    response.user = CloudUser::fromJson(*user);
    return response;
}

nlohmann::json CloudTokenResponse::toJson() const {
    return {{"access_token", CloudJSON::toJson(accessToken)},
            {"refresh_token", CloudJSON::toJson(refreshToken)},
            {"token_type", CloudJSON::toJson(tokenType)},
            {"user", user.toJson()}};
}

} // namespace quillora
