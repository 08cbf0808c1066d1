#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/dm_message.h"
#include "shared/utils/optional_update.h"
#include "shared/utils/sharded_hash.h"

namespace tovan {

// The whole chat state of one account: the value the chat store publishes and stores. Immutable; copies share
// one body, and the lists inside are Qt's implicitly shared containers, so a changed copy shares every list it
// did not change. The messages by conversation are a sharded table: changing one conversation's list in a copy
// copies only the shard that holds it.
class FriendDmSnapshot {
 public:
  using MessagesByConversation = ShardedHash<QString, QList<DmMessage>>;

  struct Fields {
    QList<DmConversationSummary> conversations;
    MessagesByConversation messagesByConversation;
    Instant updatedAt;
    std::optional<Instant> retainedAt;
    std::optional<QString> retentionReason;
    // Conversations whose stored message list has not been read into messagesByConversation yet; their entry
    // there, if any, holds only what arrived since. Not part of the JSON form.
    QSet<QString> unloadedMessageConversationIds;
    // Server ids deleted from an unloaded conversation: left out of its stored list when it is read or merged at a
    // save. Not part of the JSON form.
    QHash<QString, QSet<QString>> unloadedDeletedMessageIds;

    friend bool operator==(const Fields&, const Fields&) = default;
  };

  // What copyWith changes; the retention fields are replaced whenever passed (std::nullopt clears them).
  struct Changes {
    std::optional<QList<DmConversationSummary>> conversations;
    std::optional<MessagesByConversation> messagesByConversation;
    std::optional<Instant> updatedAt;
    OptionalUpdate<Instant> retainedAt;
    OptionalUpdate<QString> retentionReason;
    std::optional<QSet<QString>> unloadedMessageConversationIds;
    std::optional<QHash<QString, QSet<QString>>> unloadedDeletedMessageIds;
  };

  // The empty snapshot: no conversations, no messages, updated at the epoch (UTC), no retention.
  FriendDmSnapshot();
  explicit FriendDmSnapshot(Fields fields);
  static FriendDmSnapshot empty() { return FriendDmSnapshot(); }

  // Strict reader: TypeError for a missing required key or a wrong JSON type, FormatException for an
  // unparsable time.
  static FriendDmSnapshot fromJson(const JsonObject& json);
  // The same from the stored JSON text (FormatException also for invalid JSON), the conversations' message
  // lists read in parallel.
  static FriendDmSnapshot fromJsonText(QStringView text);
  // The same from UTF-8 text, as stored: no UTF-16 copy of a large snapshot is made.
  static FriendDmSnapshot fromJsonText(QByteArrayView utf8);
  // The five keys in order; absent retention fields as null.
  JsonObject toJson() const;
  FriendDmSnapshot copyWith(const Changes& changes) const;

  const Fields& fields() const { return *m_fields; }
  const QList<DmConversationSummary>& conversations() const { return m_fields->conversations; }
  const MessagesByConversation& messagesByConversation() const { return m_fields->messagesByConversation; }
  // The conversation ids of messagesByConversation, sorted: its own order is arbitrary.
  QStringList messageConversationIds() const;
  const Instant& updatedAt() const { return m_fields->updatedAt; }
  const std::optional<Instant>& retainedAt() const { return m_fields->retainedAt; }
  const std::optional<QString>& retentionReason() const { return m_fields->retentionReason; }
  const QSet<QString>& unloadedMessageConversationIds() const { return m_fields->unloadedMessageConversationIds; }
  const QHash<QString, QSet<QString>>& unloadedDeletedMessageIds() const { return m_fields->unloadedDeletedMessageIds; }
  // Whether the conversation's stored messages are still to be read (messagesByConversation lacks them).
  bool hasUnloadedMessages(const QString& conversationId) const {
    return m_fields->unloadedMessageConversationIds.contains(conversationId);
  }

  // Whether both are copies of one snapshot object (not merely equal).
  bool sharesDataWith(const FriendDmSnapshot& other) const { return m_fields == other.m_fields; }

  friend bool operator==(const FriendDmSnapshot& a, const FriendDmSnapshot& b) {
    return a.m_fields == b.m_fields || *a.m_fields == *b.m_fields;
  }

 private:
  static FriendDmSnapshot fromJson(const JsonObject& json, MessagesByConversation messages);
  static QList<DmMessage> messageListFromJson(const JsonValue& json);
  template <typename View>
  static FriendDmSnapshot readJsonText(View text);

  std::shared_ptr<const Fields> m_fields;
};

}  // namespace tovan
