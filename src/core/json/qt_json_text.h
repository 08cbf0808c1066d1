#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace tovan {

// The text form of a JSON value: a text as is, a number in decimal (integral values without a fraction),
// true/false, objects and lists as compact JSON; none for null and undefined.
std::optional<QString> jsonTextForm(const QJsonValue& value);

// Decodes JSON text whose top level may also be a scalar. None when the text is not valid JSON.
std::optional<QJsonValue> parseJsonValue(const QByteArray& text);

// Compact JSON text of any JSON value, scalars included.
QByteArray compactJson(const QJsonValue& value);

}  // namespace tovan
