#pragma once

#include <QList>
#include <QString>

#include "core/json/json_value.h"
#include "features/chat/model/events/message_forward_failed_target.h"
#include "features/chat/model/events/message_forward_succeeded_target.h"

namespace tovan {

// Payload of "message.forward_result": the outcome of a "message.forward" command.
struct MessageForwardResultEventData {
  QString clientMessageId;  // the forward command's client message id
  QString mode;
  qint64 totalTargets = 0;
  QList<MessageForwardSucceededTarget> succeededTargets;
  QList<MessageForwardFailedTarget> failedTargets;

  // Strict: texts, a number of targets, and two lists of objects or null (TypeError otherwise).
  static MessageForwardResultEventData fromJson(const JsonObject& json);

  friend bool operator==(const MessageForwardResultEventData&, const MessageForwardResultEventData&) = default;
};

}  // namespace tovan
