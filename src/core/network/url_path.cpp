#include "core/network/url_path.h"

#include <QUrl>

namespace tovan {

QString encodePathSegment(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

}  // namespace tovan
