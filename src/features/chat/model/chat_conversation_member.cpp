/*
 * Reads and writes a group member as JSON and works out the id and the name to show for it. Users
 * and agents share one struct, and the member type decides which of the two id fields identifies
 * the member. The name falls back step by step and ends at that id. Writing uses the same keys as
 * reading.
 */
#include "features/chat/model/chat_conversation_member.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
// Treats none and whitespace alike, so the name choice also holds for members whose fields were
// not filled by fromJson.
bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }
}  // namespace

// Missing values get defaults instead of errors: an empty object gives a "user" with the role
// "member", no ids and therefore an empty memberId().
ChatConversationMember ChatConversationMember::fromJson(const JsonObject& json) {
  return {
      .memberType = stringFromJson(json.value(QLatin1StringView("member_type"))).value_or(QStringLiteral("user")),
      .userId = stringFromJson(json.value(QLatin1StringView("user_id"))),
      .agentConnectionId = stringFromJson(json.value(QLatin1StringView("agent_connection_id"))),
      .ownerUserId = stringFromJson(json.value(QLatin1StringView("owner_user_id"))),
      .ownerDisplayName = stringFromJson(json.value(QLatin1StringView("owner_display_name"))),
      .displayName = requiredStringFromJson(json.value(QLatin1StringView("display_name"))),
      .nickname = stringFromJson(json.value(QLatin1StringView("nickname"))),
      .remark = stringFromJson(json.value(QLatin1StringView("remark"))),
      .source = requiredStringFromJson(json.value(QLatin1StringView("source"))),
      .relationshipStatus = requiredStringFromJson(json.value(QLatin1StringView("relationship_status"))),
      .avatarUrl = requiredStringFromJson(json.value(QLatin1StringView("avatar_url"))),
      .role = stringFromJson(json.value(QLatin1StringView("role"))).value_or(QStringLiteral("member")),
      .isOwner = json.value(QLatin1StringView("is_owner")).isTrue(),
  };
}

JsonObject ChatConversationMember::toJson() const {
  return {
      {QStringLiteral("member_type"), memberType},
      {QStringLiteral("user_id"), toJsonValue(userId)},
      {QStringLiteral("agent_connection_id"), toJsonValue(agentConnectionId)},
      {QStringLiteral("owner_user_id"), toJsonValue(ownerUserId)},
      {QStringLiteral("owner_display_name"), toJsonValue(ownerDisplayName)},
      {QStringLiteral("display_name"), displayName},
      {QStringLiteral("nickname"), toJsonValue(nickname)},
      {QStringLiteral("remark"), toJsonValue(remark)},
      {QStringLiteral("source"), source},
      {QStringLiteral("relationship_status"), relationshipStatus},
      {QStringLiteral("avatar_url"), avatarUrl},
      {QStringLiteral("role"), role},
      {QStringLiteral("is_owner"), isOwner},
  };
}

// The comparison is case-sensitive, so "Agent" takes the user id. The other id is not tried when
// the chosen one is none: an agent without a connection id gives "" even if a user id is set.
QString ChatConversationMember::memberId() const {
  const auto& id = memberType == QLatin1StringView("agent") ? agentConnectionId : userId;
  return id.value_or(QString());
}

QString ChatConversationMember::preferredDisplayName() const {
  // With remark "  " and nickname " Bo ", the remark is skipped and the result is "Bo". Only the
  // display name is taken without a blank test, which is why the result is tested again below.
  const QString chosen = (!isBlank(remark) ? *remark : !isBlank(nickname) ? *nickname : displayName).trimmed();
  return chosen.isEmpty() ? memberId() : chosen;
}

// The member itself stays unchanged; " Accepted " becomes "accepted" in the copy.
ChatConversationMember ChatConversationMember::copyWithRelationshipStatus(const QString& status) const {
  ChatConversationMember copy = *this;
  copy.relationshipStatus = status.trimmed().toLower();
  return copy;
}

}  // namespace tovan
