#pragma once

#include <QString>

namespace tovan {

// A value placed into a request path as exactly one segment: every character outside the unreserved set
// ("/", "?", "#", "%" and blanks included) is percent-encoded.
QString encodePathSegment(const QString& value);

}  // namespace tovan
