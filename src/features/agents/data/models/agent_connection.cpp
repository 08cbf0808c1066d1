/*
 * Reads agent connections and pages of them from JSON and writes them back. A page hands its
 * "items" to agentConnectionListFromJson, which builds each entry with AgentConnection::fromJson;
 * toJson goes the opposite way through toJsonArray. The readers of agents_json decide about
 * missing values and types, and an exception from one entry fails the whole page. The key names
 * stand separately in both directions and have to be kept in step.
 */
#include "features/agents/data/models/agent_connection.h"

#include "features/agents/data/models/agents_json.h"

namespace tovan {

using namespace agents_json;

namespace {

// The remark may come under either of two keys, and "purpose_note" is consulted only when "remark"
// is absent. With an empty "remark" and a filled "purpose_note", the empty one is used, so a
// cleared remark does not bring the note back.
QString remarkFromJson(const JsonObject& json) {
  const JsonValue& remark = json.value(QLatin1StringView("remark"));
  return stringFromJson(remark.isAbsent() ? json.value(QLatin1StringView("purpose_note")) : remark);
}

JsonArray toJsonArray(const QList<AgentConnection>& items) {
  JsonArray out;
  out.reserve(items.size());
  for (const AgentConnection& item : items) out.append(item.toJson());
  return out;
}

}  // namespace

AgentConnection AgentConnection::fromJson(const JsonObject& json) {
  // The return type is spelled out because a lambda would otherwise deduce a plain JsonValue and
  // copy each value it looks up.
  const auto v = [&json](const char* key) -> const JsonValue& { return json.value(QLatin1StringView(key)); };
  AgentConnection c;
  c.id = stringFromJson(v("id"));
  c.displayName = stringFromJson(v("display_name"));
  c.source = stringFromJson(v("source"));
  c.status = stringFromJson(v("status"));
  c.authSecretRef = stringFromJson(v("auth_secret_ref"));
  c.authType = stringFromJson(v("auth_type"));
  c.avatarUrl = stringFromJson(v("avatar_url"));
  c.createdAt = stringFromJson(v("created_at"));
  c.endpointUrl = stringFromJson(v("endpoint_url"));
  c.lastVerifiedAt = nullableString(v("last_verified_at"));
  // Takes the whole object, not a single value, since two keys have to be looked at.
  c.remark = remarkFromJson(json);
  c.description = stringFromJson(v("description"));
  // The limit is only carried along: a description longer than it is neither cut nor refused here.
  c.descriptionMaxLength =
      intOr(v("description_max_length"), kDefaultDescriptionMaxLength, QLatin1StringView("description_max_length"));
  c.canViewDescription = boolFromJson(v("can_view_description"));
  c.canEditDescription = boolFromJson(v("can_edit_description"));
  c.runtimeModel = stringFromJson(v("runtime_model"));
  c.runtimePermissionMode = stringFromJson(v("runtime_permission_mode"));
  c.runtimeReasoningEffort = stringFromJson(v("runtime_reasoning_effort"));
  // Presence and transport mode have named defaults, "offline" and "auto". Once read, a default
  // looks the same as a value the server sent, and toJson writes it out too.
  c.realtimePresence = stringOr(v("realtime_presence"), QStringLiteral("offline"));
  c.transportMode = stringOr(v("transport_mode"), QStringLiteral("auto"));
  c.updatedAt = stringFromJson(v("updated_at"));
  c.userId = stringFromJson(v("user_id"));
  return c;
}

// The remark is written under "remark" alone, whichever key it came from. A record read from
// "purpose_note" therefore changes its key but reads back with the same text.
JsonObject AgentConnection::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("display_name"), displayName},
          {QStringLiteral("source"), source},
          {QStringLiteral("status"), status},
          {QStringLiteral("auth_secret_ref"), authSecretRef},
          {QStringLiteral("auth_type"), authType},
          {QStringLiteral("avatar_url"), avatarUrl},
          {QStringLiteral("created_at"), createdAt},
          {QStringLiteral("endpoint_url"), endpointUrl},
          {QStringLiteral("last_verified_at"), optionalToJson(lastVerifiedAt)},
          {QStringLiteral("remark"), remark},
          {QStringLiteral("description"), description},
          {QStringLiteral("description_max_length"), descriptionMaxLength},
          {QStringLiteral("can_view_description"), canViewDescription},
          {QStringLiteral("can_edit_description"), canEditDescription},
          {QStringLiteral("runtime_model"), runtimeModel},
          {QStringLiteral("runtime_permission_mode"), runtimePermissionMode},
          {QStringLiteral("runtime_reasoning_effort"), runtimeReasoningEffort},
          {QStringLiteral("realtime_presence"), realtimePresence},
          {QStringLiteral("transport_mode"), transportMode},
          {QStringLiteral("updated_at"), updatedAt},
          {QStringLiteral("user_id"), userId}};
}

// Keeps the order and skips nothing: three entries give three connections or an exception.
// Repeated ids stay in as well; the repository's listing removes them across pages.
QList<AgentConnection> agentConnectionListFromJson(const JsonValue& value, QLatin1StringView key) {
  const JsonArray list = listFromJson(value, key);
  QList<AgentConnection> out;
  out.reserve(list.size());
  for (const JsonValue& item : list) out.append(AgentConnection::fromJson(mapFromJson(item)));
  return out;
}

AgentConnectionPage AgentConnectionPage::fromJson(const JsonObject& json) {
  AgentConnectionPage page;
  page.items = agentConnectionListFromJson(json.value(QLatin1StringView("items")), QLatin1StringView("items"));
  // The four paging numbers stay optional because the repository's listing picks its stop rule by
  // which of them are present. Reading a missing "total_pages" as 0 would end every listing after
  // page 1, since 1 >= 0.
  page.page = nullableInt(json.value(QLatin1StringView("page")), QLatin1StringView("page"));
  page.limit = nullableInt(json.value(QLatin1StringView("limit")), QLatin1StringView("limit"));
  page.total = nullableInt(json.value(QLatin1StringView("total")), QLatin1StringView("total"));
  page.totalPages = nullableInt(json.value(QLatin1StringView("total_pages")), QLatin1StringView("total_pages"));
  return page;
}

// Missing paging numbers go through optionalToJson and are not replaced by a number, so the output
// does not claim counts the server never gave.
JsonObject AgentConnectionPage::toJson() const {
  return {{QStringLiteral("items"), toJsonArray(items)},
          {QStringLiteral("page"), optionalToJson(page)},
          {QStringLiteral("limit"), optionalToJson(limit)},
          {QStringLiteral("total"), optionalToJson(total)},
          {QStringLiteral("total_pages"), optionalToJson(totalPages)}};
}

}  // namespace tovan
