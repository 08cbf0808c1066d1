/*
 * Converts the user between JSON and its struct. Reading takes one key after another through the
 * auth_json helpers, passing the record name along with each key; writing builds the object in a
 * fixed order and leaves out some absent texts while writing others as null.
 */
#include "features/auth/data/user_dto.h"

#include "features/auth/data/auth_json_fields.h"

#include "core/json/json_value.h"

namespace tovan {

UserDto UserDto::fromJson(const QJsonObject& json) {
  using namespace auth_json;
  const QString record = QStringLiteral("UserDto");
  UserDto user;
  // With several unusable keys, the first in this order decides which exception the caller gets.
  user.id = requiredText(json, QStringLiteral("id"), record);
  user.displayName = requiredText(json, QStringLiteral("display_name"), record);
  user.nickname = optionalText(json, QStringLiteral("nickname"), record);
  user.avatarUrl = optionalText(json, QStringLiteral("avatar_url"), record);
  user.email = optionalText(json, QStringLiteral("email"), record);
  user.phone = optionalText(json, QStringLiteral("phone"), record);
  user.presence = requiredText(json, QStringLiteral("presence"), record);
  user.onboardingRequired = requiredFlag(json, QStringLiteral("onboarding_required"), record);
  user.createdAt = requiredTimestamp(json, QStringLiteral("created_at"), record);
  return user;
}

JsonObject UserDto::toJson() const {
  const auto textOrNull = [](const std::optional<QString>& text) {
    // Both branches are wrapped because a conditional expression needs one common type for text
    // and null.
    return text ? JsonValue(*text) : JsonValue(nullptr);
  };
  JsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("display_name"), displayName}};
  if (nickname) json.insert(QStringLiteral("nickname"), *nickname);
  if (avatarUrl) json.insert(QStringLiteral("avatar_url"), *avatarUrl);
  json.insert(QStringLiteral("email"), textOrNull(email));
  json.insert(QStringLiteral("phone"), textOrNull(phone));
  json.insert(QStringLiteral("presence"), presence);
  json.insert(QStringLiteral("onboarding_required"), onboardingRequired);
  json.insert(QStringLiteral("created_at"), auth_json::timestampText(createdAt));
  return json;
}

}  // namespace tovan
