#include "features/auth/data/user_dto.h"

#include "features/auth/data/auth_json_fields.h"

namespace tovan {

UserDto UserDto::fromJson(const QJsonObject& json) {
  using namespace auth_json;
  const QString record = QStringLiteral("UserDto");
  UserDto user;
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

QJsonObject UserDto::toJson() const {
  QJsonObject json{
      {QStringLiteral("id"), id},
      {QStringLiteral("display_name"), displayName},
      {QStringLiteral("email"), auth_json::textOrNull(email)},
      {QStringLiteral("phone"), auth_json::textOrNull(phone)},
      {QStringLiteral("presence"), presence},
      {QStringLiteral("onboarding_required"), onboardingRequired},
      {QStringLiteral("created_at"), auth_json::timestampText(createdAt)},
  };
  if (nickname) json.insert(QStringLiteral("nickname"), *nickname);
  if (avatarUrl) json.insert(QStringLiteral("avatar_url"), *avatarUrl);
  return json;
}

}  // namespace tovan
