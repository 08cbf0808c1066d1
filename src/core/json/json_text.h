#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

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
// The same for UTF-16 text, such as a stored QString, without a conversion first; a lone surrogate is invalid.
JsonValue parseJsonText(QStringView utf16);

// One member of an object text: its key and its value's text, not yet read.
template <typename View>
struct BasicJsonMemberText {
  QString key;
  View value;
};
using JsonMemberText = BasicJsonMemberText<QStringView>;
using Utf8JsonMemberText = BasicJsonMemberText<QByteArrayView>;

// The members of a JSON object text in text order, repeated keys included, each value left as its text so a
// large object can be read in parts (for instance in parallel). With a nested key, the members of the object
// under that key are split in the same pass: `nested` holds them when the key's last value is an object and is
// none otherwise. Follows only the structure: throws FormatException when the text is no object or its strings
// and brackets do not close; each value's text is checked when it is read with parseJsonText.
template <typename View>
struct BasicJsonObjectTextParts {
  QList<BasicJsonMemberText<View>> members;
  std::optional<QList<BasicJsonMemberText<View>>> nested;
};
using JsonObjectTextParts = BasicJsonObjectTextParts<QStringView>;
using Utf8JsonObjectTextParts = BasicJsonObjectTextParts<QByteArrayView>;
JsonObjectTextParts splitJsonObjectText(QStringView utf16, QLatin1StringView nestedKey = {});
// The same over UTF-8 text; the keys are checked as they are read, the values when they are parsed.
Utf8JsonObjectTextParts splitJsonObjectText(QByteArrayView utf8, QLatin1StringView nestedKey = {});

// Compact JSON text (no white space). Reals always carry a fraction or an exponent ("3.0"), so they read back
// as reals; a non-finite real and an undefined value are written as null.
QByteArray toJsonText(const JsonValue& value);

}  // namespace tovan
