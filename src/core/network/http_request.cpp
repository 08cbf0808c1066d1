/*
 * Works out the address a request goes to from its path, base address and query, leaving the
 * request itself unchanged.
 */
#include "core/network/http_request.h"

#include <QStringList>

namespace tovan {

QUrl HttpRequest::url() const {
  QString text = path;
  const QUrl absolute(path, QUrl::StrictMode);
  // A path with a scheme stands alone and the base is ignored. Otherwise "base/" and "/users" lose
  // one slash, "base" and "users" gain one, and an empty base or path adds none.
  if (!absolute.isValid() || absolute.scheme().isEmpty()) {
    QString base = baseUrl;
    if (base.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) {
      base.chop(1);
    } else if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')) && !path.isEmpty() &&
               !path.startsWith(QLatin1Char('/'))) {
      base += QLatin1Char('/');
    }
    text = base + path;
  }
  QUrl url(text, QUrl::TolerantMode);
  if (!query.isEmpty()) {
    // Every key and value fully percent-encoded ("+" and "&" included), after any query the path carried.
    QStringList parts;
    // Path "list?a=1" with the query item b = "x&y" ends as "a=1&b=x%26y".
    if (url.hasQuery()) parts.append(url.query(QUrl::FullyEncoded));
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
      parts.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value)));
    }
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::TolerantMode);
  }
  return url;
}

}  // namespace tovan
