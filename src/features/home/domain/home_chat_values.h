#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/json/json_value.h"

// Lenient readers of message metadata values and the small text rules of the conversation list.
namespace tovan::home_values {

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

// Sum of the UTF-16 code units modulo 6, non-negative: "abc" → 0, "c1" → 4.
int chatAvatarIndex(const QString& text);
// A server-generated placeholder name such as "User_4f2a" or "hermes_x-1" (any case).
bool looksLikeGeneratedMemberName(const QString& name);
// "default_avatar", "default_avatar.png" or "default_avatar" and digits, trimmed, any case.
bool isDefaultUserAvatarToken(const QString& text);
// Not blank after trimming.
inline bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }
inline bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }
// The trimmed text, "" for none.
inline QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

}  // namespace tovan::home_values
