#pragma once

#include <QString>
#include <QStringList>

#include "features/chat/model/commands/chat_command_envelope.h"

namespace tovan {

// A checked "message.forward" request.
//
// How the store uses this: forwardMessages(clientMessageId, mode, sourceIds, targetIds) runs
// ChatForwardRequest::validate(...) first (its ArgumentError reaches the caller), then throws
// StateError "WebSocket is not connected." when the socket is unusable, then writes command() and lets write
// errors propagate. Nothing is stored and no watchdog is armed.
struct ChatForwardRequest {
  static constexpr qsizetype kMaxTargets = 10;
  static constexpr qsizetype kMaxSources = 50;

  QStringList targetConversationIds;
  QStringList sourceMessageIds;
  QString mode;
  QString clientMessageId;

  // Trims every id and drops the empty ones (order kept), then checks in this order: 1 to 10 targets
  // ("targetConversationIds"), 1 to 50 sources ("sourceMessageIds"), the trimmed mode "merged" or "one_by_one"
  // ("mode"), a non-blank client message id ("clientMessageId"). Throws ArgumentError naming the argument, its
  // message carrying the value of the call.
  static ChatForwardRequest validate(const QString& clientMessageId, const QString& mode,
                                     const QStringList& sourceMessageIds, const QStringList& targetConversationIds);

  ChatCommandEnvelope command() const;

  friend bool operator==(const ChatForwardRequest&, const ChatForwardRequest&) = default;
};

}  // namespace tovan
