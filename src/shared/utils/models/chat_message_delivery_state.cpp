/*
 * Turns a status word from the wire into a delivery state by comparing it with the known words in
 * turn. The comparison works on views, character by character, so no trimmed or lower-cased copy
 * is made.
 */
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {
namespace {

// Trimmed, then each character lower-cased, equal to the lower-case target.
bool equalsNormalized(QStringView text, QLatin1StringView lowerCaseTarget) {
  const QStringView trimmed = text.trimmed();
  // Equal lengths let one index serve both strings below; " FAILED " trims to six characters and
  // matches "failed".
  if (trimmed.size() != lowerCaseTarget.size()) return false;
  for (qsizetype i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i].toLower() != QChar(lowerCaseTarget[i])) return false;
  }
  return true;
}

}  // namespace

ChatMessageDeliveryState chatMessageDeliveryStateFromWireValue(QStringView status) {
  if (equalsNormalized(status, QLatin1StringView("sending"))) return ChatMessageDeliveryState::sending;
  if (equalsNormalized(status, QLatin1StringView("failed"))) return ChatMessageDeliveryState::retryableFailure;
  if (equalsNormalized(status, QLatin1StringView("not_sent"))) return ChatMessageDeliveryState::notSent;
  return ChatMessageDeliveryState::sent;
}

}  // namespace tovan
