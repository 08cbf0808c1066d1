/*
 * Trims both tokens and emits the renewal signal from one shared sender, which is made at the
 * first use and then kept for the rest of the process.
 */
#include "core/network/access_token_refresh_notifier.h"

namespace tovan {

AccessTokenRefreshNotifier* AccessTokenRefreshNotifier::events() {
  static AccessTokenRefreshNotifier* const channel = new AccessTokenRefreshNotifier();
  return channel;
}

void AccessTokenRefreshNotifier::notify(const QString& previousToken, const QString& accessToken) {
  const QString previous = previousToken.trimmed();
  const QString next = accessToken.trimmed();
  if (previous.isEmpty() || next.isEmpty()) return;
  Q_EMIT events()->tokenRefreshed(AccessTokenRefreshEvent{previous, next});
}

}  // namespace tovan
