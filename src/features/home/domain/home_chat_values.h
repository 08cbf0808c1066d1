#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/domain/timeline/chat_metadata_readers.h"

// The small text rules of the conversation list, with the chat's lenient readers of message metadata values.
namespace tovan::home_values {

using chat_metadata::dateTime;
using chat_metadata::integer;
using chat_metadata::looksLikeGeneratedMemberName;
using chat_metadata::map;
using chat_metadata::text;

// Sum of the UTF-16 code units modulo 6, non-negative: "abc" → 0, "c1" → 4.
int chatAvatarIndex(const QString& text);
// "default_avatar", "default_avatar.png" or "default_avatar" and digits, trimmed, any case.
bool isDefaultUserAvatarToken(const QString& text);
// Not blank after trimming.
inline bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }
inline bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }
// The trimmed text, "" for none.
inline QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

}  // namespace tovan::home_values
