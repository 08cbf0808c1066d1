#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace tovan {

struct AccessTokenRefreshEvent {
  QString previousToken;
  QString accessToken;
};

// The process-wide broadcast of renewed access tokens. Listeners run synchronously inside notify() and
// decide themselves whether the previous token is still the current one.
class AccessTokenRefreshNotifier : public QObject {
  Q_OBJECT
 public:
  static AccessTokenRefreshNotifier* events();
  // Both tokens are trimmed; nothing is sent when either is blank.
  static void notify(const QString& previousToken, const QString& accessToken);

 Q_SIGNALS:
  void tokenRefreshed(const tovan::AccessTokenRefreshEvent& event);

 private:
  AccessTokenRefreshNotifier() = default;
};

}  // namespace tovan

Q_DECLARE_METATYPE(tovan::AccessTokenRefreshEvent)
