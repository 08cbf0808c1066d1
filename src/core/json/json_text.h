#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "core/json/json_value.h"

namespace tovan {

// JSON text reader and writer for JsonValue.
//
// Qt's own JSON types do not serve the wire format: Qt 6.4's parser stores every integral number as an integer
// (3.0 reads as 3) and QJsonObject sorts its keys. Here a number without fraction or exponent that fits 64 bits
// reads as an integer and every other number as a real, and objects keep their key order both ways.
//
// Reading (RFC 8259): objects keep their first-seen key order; a repeated key keeps its first position and
// its last value. Invalid JSON, invalid UTF-8, a real number outside the double range or a nesting deeper than
// 512 levels throws FormatException. The text may be any JSON value.
JsonValue parseJsonText(QByteArrayView utf8);

// Compact JSON text (no white space). Reals always carry a fraction or an exponent ("3.0"), so they read back
// as reals; a non-finite real and an undefined value are written as null.
QByteArray toJsonText(const JsonValue& value);

}  // namespace tovan
