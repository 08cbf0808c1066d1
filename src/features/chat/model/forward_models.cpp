/*
 * Turns conversations into targets for a forward and works out how many targets a forward reached.
 */
#include "features/chat/model/forward_models.h"

#include <algorithm>

namespace tovan {

std::optional<ForwardTarget> forwardTargetFromConversation(const Conversation& conversation) {
  const QString remoteId = conversation.remoteConversationId.value_or(QString()).trimmed();
  // A conversation without a remote id has no address to forward to, so it yields no target.
  if (remoteId.isEmpty()) return std::nullopt;
  ForwardTarget target;
  target.conversationId = remoteId;
  target.title = conversation.title;
  target.subtitle = conversation.subtitle;
  target.kind = conversation.kind;
  target.avatar = conversation.avatarUrl.value_or(QString());
  if (!conversation.unavailableReason.value_or(QString()).trimmed().isEmpty()) {
    target.disabledReason = QStringLiteral("当前会话不可发送");
  }
  return target;
}

QList<ForwardTarget> forwardTargetsFromConversations(const QList<std::shared_ptr<Conversation>>& conversations) {
  QList<std::shared_ptr<Conversation>> sorted;
  for (const auto& conversation : conversations) {
    // Null entries are dropped before sorting because the comparator dereferences both sides.
    if (conversation) sorted.append(conversation);
  }
  // Latest sort time first; the stable sort keeps equal times in their input order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->sortTime() > b->sortTime(); });
  QList<ForwardTarget> targets;
  for (const auto& conversation : sorted) {
    // Unavailable conversations are skipped here, so a target with disabledReason set comes only
    // from calling forwardTargetFromConversation directly.
    if (!conversation->unavailableReason.value_or(QString()).trimmed().isEmpty()) continue;
    if (auto target = forwardTargetFromConversation(*conversation)) targets.append(*target);
  }
  return targets;
}

// A positive total wins over the list size: 5 targets with 2 failed give 3, and 2 with 3 failed
// give 0 through the clamp. A total of 0 with 4 listed gives 4.
int forwardSucceededCount(int totalTargets, int succeededListSize, int failedCount) {
  if (totalTargets <= 0) return succeededListSize;
  return std::max(0, totalTargets - failedCount);
}

}  // namespace tovan
