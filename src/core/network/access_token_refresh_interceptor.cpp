#include "core/network/access_token_refresh_interceptor.h"

#include "core/network/access_token_refresh_notifier.h"

namespace tovan {

QCoro::Task<HttpResponse> AccessTokenRefreshInterceptor::onResponse(HttpResponse response) {
  // Repeated header fields may arrive joined into one value as a comma-separated list.
  QList<QByteArray> values;
  for (const QByteArray& field : response.headers.values(QByteArrayLiteral("X-Access-Token"))) {
    values.append(field.split(','));
  }
  if (!values.isEmpty()) {
    const QString renewed = QString::fromLatin1(values.last()).trimmed();
    if (!renewed.isEmpty()) AccessTokenRefreshNotifier::notify(m_token, renewed);
  }
  co_return response;
}

}  // namespace tovan
