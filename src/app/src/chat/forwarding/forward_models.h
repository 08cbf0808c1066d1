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

}  // namespace tovan
