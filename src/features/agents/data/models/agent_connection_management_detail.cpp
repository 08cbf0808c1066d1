/*
 * Maps the answer for one agent connection, with the users and groups it serves, between JSON and
 * records. AgentConnectionManagementDetail::fromJson first decides which of two layouts it was
 * given, then listOf passes each list element to that record's own fromJson. The toJson methods go
 * the other way, with arrayOf building the lists. Nothing here catches a TypeError, so one badly
 * typed flag in one list entry fails the reading of the whole detail.
 */
#include "features/agents/data/models/agent_connection_management_detail.h"

#include "features/agents/data/models/agents_json.h"

namespace tovan {

using namespace agents_json;

namespace {

// An element that is not an object is read as an empty map, not skipped, so the result has the
// length and order of the input: two objects and a number give three records, the last one holding
// defaults.
template <typename Record>
QList<Record> listOf(const JsonValue& value, QLatin1StringView key) {
  const JsonArray list = listFromJson(value, key);
  QList<Record> out;
  out.reserve(list.size());
  for (const JsonValue& item : list) out.append(Record::fromJson(mapFromJson(item)));
  return out;
}

template <typename Record>
JsonArray arrayOf(const QList<Record>& items) {
  JsonArray out;
  out.reserve(items.size());
  for (const Record& item : items) out.append(item.toJson());
  return out;
}

}  // namespace

AgentVisitorSummary AgentVisitorSummary::fromJson(const JsonObject& json) {
  // The written return type keeps this a reference; with a deduced one the lambda would copy each
  // value it looks up.
  const auto v = [&json](const char* key) -> const JsonValue& { return json.value(QLatin1StringView(key)); };
  AgentVisitorSummary s;
  s.requestId = stringFromJson(v("request_id"));
  s.userId = stringFromJson(v("user_id"));
  s.conversationId = stringFromJson(v("conversation_id"));
  s.displayName = stringFromJson(v("display_name"));
  s.nickname = stringFromJson(v("nickname"));
  s.avatarUrl = stringFromJson(v("avatar_url"));
  s.relationshipStatus = stringFromJson(v("relationship_status"));
  // Always assigned, so the member's initial "visitor" does not survive this line: the default for
  // a missing mode has to come from permissionModeFromJson as well.
  s.permissionMode = permissionModeFromJson(v("permission_mode"));
  s.remark = stringFromJson(v("remark"));
  s.createdAt = stringFromJson(v("created_at"));
  s.isOverridden = strictBool(v("is_overridden"), QLatin1StringView("is_overridden"));
  return s;
}

JsonObject AgentVisitorSummary::toJson() const {
  return {{QStringLiteral("request_id"), requestId},
          {QStringLiteral("user_id"), userId},
          {QStringLiteral("conversation_id"), conversationId},
          {QStringLiteral("display_name"), displayName},
          {QStringLiteral("nickname"), nickname},
          {QStringLiteral("avatar_url"), avatarUrl},
          {QStringLiteral("relationship_status"), relationshipStatus},
          {QStringLiteral("permission_mode"), permissionMode},
          {QStringLiteral("remark"), remark},
          {QStringLiteral("created_at"), createdAt},
          {QStringLiteral("is_overridden"), isOverridden}};
}

AgentGroupSummary AgentGroupSummary::fromJson(const JsonObject& json) {
  const auto v = [&json](const char* key) -> const JsonValue& { return json.value(QLatin1StringView(key)); };
  AgentGroupSummary s;
  s.conversationId = stringFromJson(v("conversation_id"));
  s.title = stringFromJson(v("title"));
  s.description = stringFromJson(v("description"));
  s.avatarUrl = stringFromJson(v("avatar_url"));
  s.type = stringFromJson(v("type"));
  s.joinedAt = stringFromJson(v("joined_at"));
  s.isOverridden = strictBool(v("is_overridden"), QLatin1StringView("is_overridden"));
  return s;
}

JsonObject AgentGroupSummary::toJson() const {
  return {{QStringLiteral("conversation_id"), conversationId},
          {QStringLiteral("title"), title},
          {QStringLiteral("description"), description},
          {QStringLiteral("avatar_url"), avatarUrl},
          {QStringLiteral("type"), type},
          {QStringLiteral("joined_at"), joinedAt},
          {QStringLiteral("is_overridden"), isOverridden}};
}

// The presence of the key picks the layout, not its value: {"connection": null, "users": [...]}
// still counts as wrapped and gives a default connection together with the listed users.
AgentConnectionManagementDetail AgentConnectionManagementDetail::fromJson(const JsonObject& json) {
  AgentConnectionManagementDetail detail;
  if (!json.contains(QLatin1StringView("connection"))) {
    // In the bare layout "users" and "groups" are not looked at, even when the object has them.
    detail.connection = AgentConnection::fromJson(json);
    return detail;
  }
  detail.connection = AgentConnection::fromJson(mapFromJson(json.value(QLatin1StringView("connection"))));
  detail.users = listOf<AgentVisitorSummary>(json.value(QLatin1StringView("users")), QLatin1StringView("users"));
  detail.groups = listOf<AgentGroupSummary>(json.value(QLatin1StringView("groups")), QLatin1StringView("groups"));
  return detail;
}

// Writes the wrapped layout even for a detail read from a bare connection, so reading the output
// back takes the branch with the lists.
JsonObject AgentConnectionManagementDetail::toJson() const {
  return {{QStringLiteral("connection"), connection.toJson()},
          {QStringLiteral("users"), arrayOf(users)},
          {QStringLiteral("groups"), arrayOf(groups)}};
}

}  // namespace tovan
