#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

#include "core/network/session_invalidation.h"

namespace tovan {

struct SessionExpiredEvent {
  QString message;
  // The access token of the request or connection that failed.
  std::optional<QString> token;
  SessionInvalidationReason reason = SessionInvalidationReason::Expired;
};

// The process-wide broadcast of ended sessions. Listeners run synchronously inside notify(); they must
// not block and should queue their own asynchronous work.
class SessionExpirationNotifier : public QObject {
  Q_OBJECT
 public:
  // The channel to connect to (sessionExpired).
  static SessionExpirationNotifier* events();
  // The token is trimmed; a blank one is sent as none.
  static void notify(const QString& message, SessionInvalidationReason reason,
                     const std::optional<QString>& token = std::nullopt);

 Q_SIGNALS:
  void sessionExpired(const tovan::SessionExpiredEvent& event);

 private:
  SessionExpirationNotifier() = default;
};

}  // namespace tovan

Q_DECLARE_METATYPE(tovan::SessionExpiredEvent)
