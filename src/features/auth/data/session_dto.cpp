/*
 * Converts a login's answer between JSON and its struct, leaving the nested user to UserDto in
 * both directions.
 */
#include "features/auth/data/session_dto.h"

#include "features/auth/data/auth_json_fields.h"

namespace tovan {

SessionDto SessionDto::fromJson(const QJsonObject& json) {
  using namespace auth_json;
  const QString record = QStringLiteral("SessionDto");
  SessionDto session;
  session.token = requiredText(json, QStringLiteral("token"), record);
  session.user = UserDto::fromJson(requiredObject(json, QStringLiteral("user"), record));
  session.created = optionalFlag(json, QStringLiteral("created"), record);
  return session;
}

QJsonObject SessionDto::toJson() const {
  QJsonObject json{{QStringLiteral("token"), token}, {QStringLiteral("user"), JsonValue(user.toJson()).toQJsonValue()}};
  // Written as null when absent, so the output has the key either way and "not told" stays
  // distinct from false.
  json.insert(QStringLiteral("created"), created ? QJsonValue(*created) : QJsonValue());
  return json;
}

}  // namespace tovan
