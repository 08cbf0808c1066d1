#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

// Lenient readers of message metadata values, and the rule that tells a server-generated member name.
namespace tovan::chat_metadata {

// A text, trimmed and not blank; else none.
std::optional<QString> text(const JsonValue& value);
// The text under key of an optional map.
std::optional<QString> text(const std::optional<JsonObject>& map, QLatin1StringView key);
// An integer unchanged, a real truncated toward zero, a decimal text; else none.
std::optional<qint64> integer(const JsonValue& value);
// A map; else none.
std::optional<JsonObject> map(const JsonValue& value);
std::optional<JsonObject> map(const std::optional<JsonObject>& parent, QLatin1StringView key);
// An ISO-8601 date-time text; else none.
std::optional<QDateTime> dateTime(const JsonValue& value);
// A server-generated placeholder name such as "User_4f2a" or "hermes_x-1" (any case).
bool looksLikeGeneratedMemberName(const QString& name);

}  // namespace tovan::chat_metadata
