/*
 * Converts between QJsonValue and text through QJsonDocument, whose top level is only an object or
 * a list, so scalars travel inside a one-element list in both directions.
 */
#include "core/json/qt_json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace tovan {

QByteArray compactJson(const QJsonValue& value) {
  if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
  if (value.isUndefined()) return QByteArrayLiteral("null");
  // The number 5 is written as "[5]", and dropping the first and last byte leaves "5".
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QString> jsonTextForm(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return std::nullopt;
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double number = value.toDouble();
      // Below 2^53 a double holds every integer exactly, so the cast is lossless and in range for
      // qint64; 1e20 or 2.5 goes to compactJson.
      if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.007199254740992e15) {
        return QString::number(static_cast<qint64>(number));
      }
      return QString::fromUtf8(compactJson(value));
    }
    case QJsonValue::Array:
    case QJsonValue::Object: return QString::fromUtf8(compactJson(value));
  }
  return std::nullopt;
}

std::optional<QJsonValue> parseJsonValue(const QByteArray& text) {
  QJsonParseError error{};
  // Blank text gives an empty list and "1,2" gives two elements, so the size check below turns
  // both away.
  const auto document = QJsonDocument::fromJson(QByteArrayLiteral("[") + text + QByteArrayLiteral("]"), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  const QJsonArray array = document.array();
  if (array.size() != 1) return std::nullopt;
  return array.first();
}

}  // namespace tovan
