#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace tovan::auth_json {

// Strict readers of the authentication records. Each throws TypeError naming the record and the key when a
// required key is missing or a value has the wrong type; an optional key may be absent or null.
QString requiredText(const QJsonObject& json, const QString& key, const QString& record);
std::optional<QString> optionalText(const QJsonObject& json, const QString& key, const QString& record);
bool requiredFlag(const QJsonObject& json, const QString& key, const QString& record);
std::optional<bool> optionalFlag(const QJsonObject& json, const QString& key, const QString& record);
// Any JSON number, truncated toward zero; it must fit the integer range.
qint64 requiredInteger(const QJsonObject& json, const QString& key, const QString& record);
std::optional<qint64> optionalInteger(const QJsonObject& json, const QString& key, const QString& record);
// An ISO-8601 text, as a UTC date-time; FormatException when the text does not parse.
QDateTime requiredTimestamp(const QJsonObject& json, const QString& key, const QString& record);
QJsonObject requiredObject(const QJsonObject& json, const QString& key, const QString& record);
std::optional<QJsonObject> optionalObject(const QJsonObject& json, const QString& key, const QString& record);

// The date-time as ISO-8601 text in UTC with milliseconds ("2024-05-01T08:00:00.000Z").
QString timestampText(const QDateTime& dateTime);

// A text, or null when absent.
QJsonValue textOrNull(const std::optional<QString>& text);

}  // namespace tovan::auth_json
