#pragma once

#include <QString>

namespace tovan {

// A value placed into a request path as exactly one segment: every character outside the unreserved set
// ("/", "?", "#", "%" and blanks included) is percent-encoded.
QString encodePathSegment(const QString& value);

// encodePathSegment for an identifier placed into a request path. Throws ArgumentError named argumentName when
// the value is empty, "." or "..": those would address another resource (percent-encoded dots are decoded
// again by URL normalisation, so encoding cannot keep them one segment).
QString encodeIdPathSegment(const QString& value, const QString& argumentName);

}  // namespace tovan
