/*
 * Holds conversations, their messages and a few times as one immutable snapshot, and converts it
 * to and from a JSON map. The fields sit behind a shared pointer to const, so a change goes
 * through copyWith, which builds a new snapshot and leaves the old one as it was. Reading is
 * strict: a wrong type throws, and no half-filled snapshot comes out.
 */
#include "features/chat/data/friend_dm_snapshot.h"

#include <QCborArray>

#include "features/chat/data/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

QLatin1StringView key(const char* text) { return QLatin1StringView(text); }

// One empty set of fields, made on first use, serves all default-constructed snapshots; sharing it
// works because it is const.
const std::shared_ptr<const FriendDmSnapshot::Fields>& emptyFields() {
  static const auto fields = std::make_shared<const FriendDmSnapshot::Fields>();
  return fields;
}

QCborArray requiredList(const QCborValue& value, QLatin1StringView name) {
  if (!value.isArray()) throwTypeError(name, QLatin1StringView("a list"));
  return value.toArray();
}

QCborMap requiredObject(const QCborValue& value, QLatin1StringView name) {
  // Checked first because requiredMapFromJson would turn a wrong type into an empty map without a
  // word.
  if (!value.isMap()) throwTypeError(name, QLatin1StringView("an object"));
  return requiredMapFromJson(value);
}

}  // namespace

FriendDmSnapshot::FriendDmSnapshot() : m_fields(emptyFields()) {}

FriendDmSnapshot::FriendDmSnapshot(Fields fields) : m_fields(std::make_shared<const Fields>(std::move(fields))) {}

FriendDmSnapshot FriendDmSnapshot::fromJson(const QCborMap& json) {
  Fields f;
  const QCborArray conversations = requiredList(json.value(key("conversations")), key("conversations"));
  f.conversations.reserve(conversations.size());
  for (const QCborValue& conversation : conversations) {
    // Elements are checked under the name of the list, so the error names "conversations" but not
    // the position.
    f.conversations.append(DmConversationSummary::fromJson(requiredObject(conversation, key("conversations"))));
  }
  const QCborMap messages =
      requiredObject(json.value(key("messages_by_conversation")), key("messages_by_conversation"));
  for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
    const QCborArray list = requiredList(it.value(), key("messages_by_conversation"));
    QList<DmMessage> read;
    read.reserve(list.size());
    for (const QCborValue& message : list) {
      read.append(DmMessage::fromJson(requiredObject(message, key("messages_by_conversation"))));
    }
    // requiredObject has already made the keys text; on a raw number key toString would give an
    // empty text.
    f.messagesByConversation.insert(it.key().toString(), std::move(read));
  }
  f.updatedAt = strictInstant(json, key("updated_at"));
  // Absent or null leaves none, but a text that is there must parse, unlike in dateTimeFromJson,
  // which gives none for a bad one.
  if (const auto retainedAt = strictOptionalString(json, key("retained_at"))) f.retainedAt = Instant::parse(*retainedAt);
  f.retentionReason = strictOptionalString(json, key("retention_reason"));
  return FriendDmSnapshot(std::move(f));
}

QCborMap FriendDmSnapshot::toJson() const {
  const Fields& f = *m_fields;
  QCborArray conversations;
  for (const DmConversationSummary& conversation : f.conversations) conversations.append(conversation.toJson());
  QCborMap messages;
  for (auto it = f.messagesByConversation.cbegin(); it != f.messagesByConversation.cend(); ++it) {
    QCborArray list;
    for (const DmMessage& message : it.value()) list.append(message.toJson());
    messages.insert(it.key(), list);
  }
  // Unset optional fields are written as null rather than left out, and fromJson reads null back
  // as none.
  return {
      {QStringLiteral("conversations"), conversations},
      {QStringLiteral("messages_by_conversation"), messages},
      {QStringLiteral("updated_at"), f.updatedAt.toIso8601()},
      {QStringLiteral("retained_at"), toJsonValue(f.retainedAt)},
      {QStringLiteral("retention_reason"), toJsonValue(f.retentionReason)},
  };
}

FriendDmSnapshot FriendDmSnapshot::copyWith(const Changes& changes) const {
  // Qt's containers share their data until modified, so this copy does not duplicate the messages.
  Fields f = *m_fields;
  if (changes.conversations) f.conversations = *changes.conversations;
  if (changes.messagesByConversation) f.messagesByConversation = *changes.messagesByConversation;
  if (changes.updatedAt) f.updatedAt = *changes.updatedAt;
  // These two fields may themselves be none, so an empty optional could not tell "keep" from
  // "clear"; the change is given the current value and returns the new one.
  f.retainedAt = changes.retainedAt.applyTo(f.retainedAt);
  f.retentionReason = changes.retentionReason.applyTo(f.retentionReason);
  return FriendDmSnapshot(std::move(f));
}

}  // namespace tovan
