/*
 * Percent-encodes values for request paths, so "a/b" becomes "a%2Fb". Dots are unreserved and stay
 * as they are, hence the separate refusal of "." and ".." as identifiers.
 */
#include "core/network/url_path.h"

#include <QUrl>

#include "core/errors/argument_error.h"

namespace tovan {

QString encodePathSegment(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString encodeIdPathSegment(const QString& value, const QString& argumentName) {
  if (value.isEmpty()) throw ArgumentError(argumentName, QStringLiteral("must not be empty"));
  if (value == QStringLiteral(".") || value == QStringLiteral(".."))
    throw ArgumentError(argumentName, QStringLiteral("must not be a dot segment"));
  return encodePathSegment(value);
}

}  // namespace tovan
