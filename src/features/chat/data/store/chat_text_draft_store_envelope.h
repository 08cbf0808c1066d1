#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/domain/composer/chat_draft_mention.h"
#include "features/chat/domain/composer/chat_text_draft.h"

namespace tovan {

// The stored form of one draft; updatedAt in UTC.
struct ChatTextDraftRecordDto {
  QString conversationId;
  QString text;
  QList<ChatDraftMention> mentions;
  Instant updatedAt;

  static ChatTextDraftRecordDto fromDomain(const ChatTextDraft& draft);
  ChatTextDraft toDomain() const;

  // Throws FormatException naming the bad field ("text must be a string", "mentions must be a list", ...).
  static ChatTextDraftRecordDto fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const ChatTextDraftRecordDto&, const ChatTextDraftRecordDto&) = default;
};

// The stored form of one account's drafts: one JSON text under one key.
struct ChatTextDraftStoreEnvelope {
  static constexpr int kSchemaVersion = 1;

  int schemaVersion = kSchemaVersion;
  // Set while the account's chat cache is retained after a session end.
  std::optional<Instant> retainedAt;
  QMap<QString, ChatTextDraftRecordDto> drafts;

  static ChatTextDraftStoreEnvelope empty() { return {}; }

  // Envelope-level problems (not an object, another schema version, drafts not an object, a bad retention
  // time, broken JSON) throw FormatException; a broken draft, or one filed under another conversation id, is
  // left out alone.
  static ChatTextDraftStoreEnvelope fromJsonText(const QString& text);
  QString toJsonText() const;

  friend bool operator==(const ChatTextDraftStoreEnvelope&, const ChatTextDraftStoreEnvelope&) = default;
};

}  // namespace tovan
