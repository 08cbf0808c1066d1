/*
 * Supplies the texts for ended relationships and the display text and sort order of history
 * messages. Both state texts follow the same path: active gives nothing, a friend has one fixed
 * text, and a group's text depends on the reason.
 */
#include "features/agents/domain/relationships/agent_relationship.h"

#include "core/time/instant.h"

namespace tovan {

QString AgentRelationship::invalidLabel() const {
  if (isActive()) return QString();
  if (isFriend()) return QStringLiteral("好友已解除");
  // A missing reason counts as unavailable. That value, accessRemoved and ownerRemoved share the
  // general text of the default branch.
  switch (invalidReason.value_or(AgentRelationshipInvalidReason::unavailable)) {
    case AgentRelationshipInvalidReason::externalRemoved: return QStringLiteral("已被移出群聊");
    case AgentRelationshipInvalidReason::groupLeft: return QStringLiteral("已退出群聊");
    case AgentRelationshipInvalidReason::groupDisbanded: return QStringLiteral("群聊已解散");
    default: return QStringLiteral("关系已失效");
  }
}

std::optional<QString> AgentRelationship::historyReadOnlyNotice() const {
  if (isActive()) return std::nullopt;
  if (isFriend()) return QStringLiteral("好友关系已解除，仅可查看历史记录");
  switch (invalidReason.value_or(AgentRelationshipInvalidReason::unavailable)) {
    case AgentRelationshipInvalidReason::externalRemoved: return QStringLiteral("已被移出群聊，仅可查看历史记录");
    case AgentRelationshipInvalidReason::groupLeft: return QStringLiteral("已退出群聊，仅可查看历史记录");
    case AgentRelationshipInvalidReason::groupDisbanded: return QStringLiteral("群聊已解散，仅可查看历史记录");
    default: return QStringLiteral("群聊关系已失效，仅可查看历史记录");
  }
}

QString AgentRelationshipMessage::displayText() const {
  if (contentType.trimmed().toLower() == QStringLiteral("text")) return content.value_or(QString());
  return summary;
}

bool agentRelationshipMessageLess(const AgentRelationshipMessage& a, const AgentRelationshipMessage& b) {
  const std::optional<Instant> at = Instant::tryParse(a.createdAt);
  const std::optional<Instant> bt = Instant::tryParse(b.createdAt);
  // Exactly one time parses, so the parsable one goes first. Comparing such a pair by text could
  // form a cycle with the instant order, and sorting needs a strict weak ordering.
  if (at.has_value() != bt.has_value()) return at.has_value();
  if (at) {
    const qint64 am = at->microsSinceEpoch();
    const qint64 bm = bt->microsSinceEpoch();
    // Equal instants fall through to the id even when written differently, such as one moment
    // given in two time zone offsets.
    if (am != bm) return am < bm;
  } else {
    const int byText = QString::compare(a.createdAt, b.createdAt);
    if (byText != 0) return byText < 0;
  }
  return a.id < b.id;
}

}  // namespace tovan
