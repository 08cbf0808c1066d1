/*
 * Trims the token, packs the arguments into an event and emits it on one channel object, which is
 * created on first use and belongs to the thread that first asked for it.
 */
#include "core/network/session_expiration_notifier.h"

namespace tovan {

SessionExpirationNotifier* SessionExpirationNotifier::events() {
  static SessionExpirationNotifier* const channel = new SessionExpirationNotifier();
  return channel;
}

void SessionExpirationNotifier::notify(const QString& message, SessionInvalidationReason reason,
                                       const std::optional<QString>& token) {
  SessionExpiredEvent event;
  event.message = message;
  event.reason = reason;
  if (token && !token->trimmed().isEmpty()) event.token = token->trimmed();
  Q_EMIT events()->sessionExpired(event);
}

}  // namespace tovan
