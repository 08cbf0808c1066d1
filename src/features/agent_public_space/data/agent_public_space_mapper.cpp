/*
 * Converts response envelopes into the domain's records. The four envelope readers page(),
 * profile(), publication() and access() first call data(), which throws on a refusal, so no field
 * is read from a refused response. Past that gate nothing is rejected: the small helpers replace
 * missing or unfit values by defaults, and nested sections fall back to empty objects. The
 * functions keep no state between calls.
 */
#include "features/agent_public_space/data/agent_public_space_mapper.h"

#include <QRegularExpression>

#include "core/json/json_value_text.h"
#include "features/agent_public_space/domain/agent_public_space_repository.h"

namespace tovan {
namespace {

const QString kDefaultFailure = QStringLiteral("请求失败，请稍后重试。");
const QString kUnnamedAgent = QStringLiteral("未命名智能体");

// The fallback also replaces texts that are blank after trimming, so "  " as a display name gives
// the unnamed-agent label.
QString text(const JsonValue& value, const QString& fallback = QString()) {
  const QString result = jsonValueText(value).value_or(QString()).trimmed();
  return result.isEmpty() ? fallback : result;
}

// Lets callers tell a missing id from a real one: blank texts become none instead of an empty
// string.
std::optional<QString> textOrNone(const JsonValue& value) {
  const QString result = text(value);
  return result.isEmpty() ? std::nullopt : std::optional<QString>(result);
}

// Accepts signed decimal texts besides JSON integers: "+12" gives 12, while "1.5" and "abc" give
// the fallback.
qint64 integer(const JsonValue& value, qint64 fallback) {
  if (value.isInteger()) return value.toInteger();
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  const QString form = jsonValueText(value).value_or(QString());
  if (!decimal.match(form).hasMatch()) return fallback;
  // The pattern does not limit the length, so a text of 30 digits matches but overflows qint64; ok
  // is then false and the fallback is used.
  bool ok = false;
  const qint64 parsed = form.toLongLong(&ok);
  return ok ? parsed : fallback;
}

JsonObject map(const JsonValue& value) { return value.toObject(); }

// The first key's value unless it is absent or null, else the second key's.
const JsonValue& either(const JsonObject& json, QLatin1StringView first, QLatin1StringView second) {
  // Only absence moves on to the second key. With an empty first text and "7" under the second
  // key, the empty text is chosen and the result is empty.
  const JsonValue& value = json.value(first);
  return value.isAbsent() ? json.value(second) : value;
}

template <typename T, typename Read>
QList<T> objects(const JsonValue& value, Read read) {
  QList<T> items;
  for (const JsonValue& element : value.toArray()) {
    // Other elements are skipped without an error and the order is kept: [{...}, 3, {...}] gives
    // two items.
    if (element.isObject()) items.append(read(element.toObject()));
  }
  return items;
}

AgentPublicPermissionSkill skill(const JsonObject& json) {
  AgentPublicPermissionSkill skill;
  skill.name = text(json.value(QLatin1StringView("name")));
  skill.description = text(json.value(QLatin1StringView("description")));
  // The two flags default in opposite directions. A skill with just a name is not authorized but
  // is active, because only an explicit JSON false makes it inactive.
  skill.authorized = json.value(QLatin1StringView("authorized")).isTrue();
  const JsonValue& active = json.value(QLatin1StringView("active"));
  skill.active = !(active.isBool() && !active.toBool());
  return skill;
}

AgentPublicPermission permission(const JsonObject& json) {
  return {text(json.value(QLatin1StringView("permission_mode"))),
          objects<AgentPublicPermissionSkill>(json.value(QLatin1StringView("skills")), skill)};
}

}  // namespace

JsonObject AgentPublicSpaceMapper::data(const JsonObject& envelope) {
  // The fallback must differ from 0, or a response with an unreadable code would pass as a
  // success. The text "0" is read as 0 and does succeed.
  const qint64 code = integer(envelope.value(QLatin1StringView("code")), -1);
  if (code != 0) {
    throw AgentPublicSpaceException(static_cast<int>(code),
                                    text(envelope.value(QLatin1StringView("message")), kDefaultFailure));
  }
  return map(envelope.value(QLatin1StringView("data")));
}

AgentPublicCard AgentPublicSpaceMapper::card(const JsonObject& json) {
  AgentPublicCard card;
  // The connection id wins here, whereas profile() prefers "id": for {"id": "1",
  // "agent_connection_id": "2"} a card gets "2" and a profile's agent gets "1".
  card.id = text(either(json, QLatin1StringView("agent_connection_id"), QLatin1StringView("id")));
  card.displayName = text(json.value(QLatin1StringView("display_name")), kUnnamedAgent);
  card.nickname = text(json.value(QLatin1StringView("nickname")));
  card.avatarUrl = text(json.value(QLatin1StringView("avatar_url")));
  card.descriptionSummary = text(json.value(QLatin1StringView("description_summary")));
  return card;
}

AgentPublicAction AgentPublicSpaceMapper::action(const JsonObject& json) {
  // Prefers "chat_conversation_id"; access() looks the same two keys up in the reverse order.
  return {json.value(QLatin1StringView("can_open_chat")).isTrue(),
          textOrNone(either(json, QLatin1StringView("chat_conversation_id"), QLatin1StringView("conversation_id")))};
}

AgentPublicPage AgentPublicSpaceMapper::page(const JsonObject& envelope) {
  const JsonObject json = data(envelope);
  AgentPublicPage page;
  page.items = objects<AgentPublicCard>(json.value(QLatin1StringView("items")), card);
  // A missing or unreadable page number counts as the first page.
  page.page = static_cast<int>(integer(json.value(QLatin1StringView("page")), 1));
  page.hasMore = json.value(QLatin1StringView("has_more")).isTrue();
  return page;
}

AgentPublicProfile AgentPublicSpaceMapper::profile(const JsonObject& envelope) {
  const JsonObject json = data(envelope);
  // Each section is taken out separately, so one that is missing becomes an empty object and only
  // its own fields fall back to defaults.
  const JsonObject agent = map(json.value(QLatin1StringView("agent")));
  const JsonObject owner = map(json.value(QLatin1StringView("owner")));
  const JsonObject relationship = map(json.value(QLatin1StringView("relationship")));
  const JsonObject permissionJson = map(json.value(QLatin1StringView("permission")));
  const JsonObject publication = map(json.value(QLatin1StringView("publication")));
  const JsonObject actions = map(json.value(QLatin1StringView("actions")));

  AgentPublicProfile profile;
  profile.id = text(either(agent, QLatin1StringView("id"), QLatin1StringView("agent_connection_id")));
  profile.displayName = text(agent.value(QLatin1StringView("display_name")), kUnnamedAgent);
  profile.nickname = text(agent.value(QLatin1StringView("nickname")));
  profile.avatarUrl = text(agent.value(QLatin1StringView("avatar_url")));
  profile.description = text(agent.value(QLatin1StringView("description")));
  profile.descriptionSummary = text(agent.value(QLatin1StringView("description_summary")));
  profile.source = text(agent.value(QLatin1StringView("source")));
  profile.runtimeState = text(agent.value(QLatin1StringView("runtime_state")));
  // Online state and relationship get a named default, so callers see "offline" or "none" for
  // them; the other state texts stay empty when missing.
  profile.onlineState = text(agent.value(QLatin1StringView("online_state")), QStringLiteral("offline"));
  profile.ownerDisplayName =
      text(either(owner, QLatin1StringView("display_name"), QLatin1StringView("nickname")), QStringLiteral("未知主人"));
  profile.ownerAvatarUrl = text(owner.value(QLatin1StringView("avatar_url")));
  profile.viewerContext = text(json.value(QLatin1StringView("viewer_context")));
  profile.relationshipStatus = text(relationship.value(QLatin1StringView("status")), QStringLiteral("none"));
  profile.permissionMode = text(permissionJson.value(QLatin1StringView("permission_mode")));
  profile.permissionEntryLabel = text(permissionJson.value(QLatin1StringView("entry_label")));
  // Kept as the server's trimmed text, unlike in publication(), which turns the status into an
  // enum.
  profile.publicationStatus = text(publication.value(QLatin1StringView("status")));
  // Reads the same section as the two lines above it, so the permission mode is in both the
  // profile and its permission record.
  profile.permission = permission(permissionJson);
  profile.canViewPermission = actions.value(QLatin1StringView("can_view_permission")).isTrue();
  profile.action = action(actions);
  return profile;
}

AgentPublication AgentPublicSpaceMapper::publication(const JsonObject& envelope) {
  const JsonObject json = data(envelope);
  const QString status = text(json.value(QLatin1StringView("status")));
  // A status that matches neither text leaves the record's default in place. The comparison is
  // case-sensitive, so "Published" matches neither.
  AgentPublication publication;
  if (status == QLatin1StringView("published")) {
    publication.status = AgentPublicationStatus::published;
  } else if (status == QLatin1StringView("unpublished")) {
    publication.status = AgentPublicationStatus::unpublished;
  }
  publication.defaultExternalPermissionConfigured =
      json.value(QLatin1StringView("default_external_permission_configured")).isTrue();
  return publication;
}

AgentPublicAccessResult AgentPublicSpaceMapper::access(const JsonObject& envelope) {
  const JsonObject json = data(envelope);
  // The top-level conversation id and the one inside "action" are read independently; neither
  // fills in for the other.
  return {text(either(json, QLatin1StringView("conversation_id"), QLatin1StringView("chat_conversation_id"))),
          action(map(json.value(QLatin1StringView("action"))))};
}

}  // namespace tovan
