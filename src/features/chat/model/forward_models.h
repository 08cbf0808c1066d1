#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "shared/utils/models/conversation.h"

namespace tovan {

// How forwarded messages arrive: one by one, or merged into one record.
enum class ForwardMode { single, combined };

// The label the mode sheet and the confirmation show.
inline QString forwardModeLabel(ForwardMode mode) {
  return mode == ForwardMode::single ? QStringLiteral("逐条转发") : QStringLiteral("合并转发");
}

// The wire word of a mode: "one_by_one" for single, "merged" for every other mode.
inline QString forwardModeWireValue(ForwardMode mode) {
  return mode == ForwardMode::single ? QStringLiteral("one_by_one") : QStringLiteral("merged");
}

// A conversation the user picked to forward to.
struct ForwardTarget {
  QString conversationId;  // the remote conversation id
  QString title;
  QString subtitle;
  ConversationKind kind = ConversationKind::friend_;
  QString avatar;
  std::optional<QString> disabledReason;

  // A target known only by its id.
  static ForwardTarget fromBareId(const QString& id) {
    ForwardTarget target;
    target.conversationId = id;
    target.title = id;
    return target;
  }
};

// A forward command waiting for its result.
struct PendingForwardCommand {
  QStringList sourceMessageIds;
  ForwardMode mode = ForwardMode::single;
  // By trimmed target conversation id.
  QMap<QString, ForwardTarget> targets;
};

struct ForwardFailedTargetViewData {
  QString conversationId;
  QString title;
  QString message;
};

// What the result sheet shows.
struct ForwardResultViewData {
  QString title;
  QList<ForwardFailedTargetViewData> failedTargets;
};

// The picker's row for a conversation: none without a remote id; "当前会话不可发送" as the disabled reason of a
// conversation that has an unavailable reason.
std::optional<ForwardTarget> forwardTargetFromConversation(const Conversation& conversation);
// The conversations that can receive a forward, newest first, as targets.
QList<ForwardTarget> forwardTargetsFromConversations(const QList<std::shared_ptr<Conversation>>& conversations);

// The server accepts at most this many targets and source messages in one forward.
inline constexpr int kForwardMaxTargets = 10;
inline constexpr int kForwardMaxSourceMessages = 50;
// What the user sees for a selection above kForwardMaxSourceMessages.
inline QString forwardTooManyMessagesText() {
  return QStringLiteral("一次最多转发 ") + QString::number(kForwardMaxSourceMessages) + QStringLiteral(" 条消息");
}

// How many targets a forward reached: the total minus the failed ones (never below 0); a result without a
// total counts its succeeded list. The result sheet's title and the success toast both use it.
int forwardSucceededCount(int totalTargets, int succeededListSize, int failedCount);

}  // namespace tovan
