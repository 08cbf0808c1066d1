/*
 * Turns a stored chat snapshot into an immutable value and back into JSON. Both text readers go
 * through readJsonText, which splits the text at its top level, parses the message lists on
 * workers and hands the finished table to the two-argument fromJson. When the messages are no
 * object, it falls back to the one-argument fromJson, which reports the error. A snapshot's body
 * is const and shared by its copies, so copyWith edits its own Fields and wraps them in a new
 * body.
 */
#include "features/chat/model/friend_dm_snapshot.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>
#include <exception>
#include <numeric>

#include "core/json/json_key.h"
#include "core/json/json_text.h"
#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

// All default-built snapshots share this one body, so an empty snapshot costs no allocation and
// sharesDataWith is true between two of them.
const std::shared_ptr<const FriendDmSnapshot::Fields>& emptySnapshotFields() {
  static const auto fields = std::make_shared<const FriendDmSnapshot::Fields>();
  return fields;
}

// The result refers into the value passed in, so that value must outlive its use. The name only
// labels the error.
const JsonArray& requiredList(const JsonValue& value, QLatin1StringView name) {
  if (!value.isArray()) throwTypeError(name, QLatin1StringView("a list"));
  return value.toArray();
}

const JsonObject& requiredSnapshotObject(const JsonValue& value, QLatin1StringView name) {
  if (!value.isObject()) throwTypeError(name, QLatin1StringView("an object"));
  return value.toObject();
}

}  // namespace

FriendDmSnapshot::FriendDmSnapshot() : m_fields(emptySnapshotFields()) {}

FriendDmSnapshot::FriendDmSnapshot(Fields fields) : m_fields(std::make_shared<const Fields>(std::move(fields))) {}

FriendDmSnapshot FriendDmSnapshot::fromJson(const JsonObject& json) {
  // The messages are read before the other keys, so when several parts are bad, the error about
  // the messages comes first. readJsonText keeps that order for its lists.
  const JsonObject& messages =
      requiredSnapshotObject(json.value(jsonKey("messages_by_conversation")), jsonKey("messages_by_conversation"));
  MessagesByConversation read;
  for (const JsonObject::Member& entry : messages) read.insert(entry.first, messageListFromJson(entry.second));
  return fromJson(json, std::move(read));
}

// The shared second half of both readers. It takes the messages ready-made and never looks for
// their key, so the caller must have checked that part already.
FriendDmSnapshot FriendDmSnapshot::fromJson(const JsonObject& json, MessagesByConversation messages) {
  Fields f;
  const JsonArray& conversations = requiredList(json.value(jsonKey("conversations")), jsonKey("conversations"));
  f.conversations.reserve(conversations.size());
  for (const JsonValue& conversation : conversations) {
    f.conversations.append(
        DmConversationSummary::fromJson(requiredSnapshotObject(conversation, jsonKey("conversations"))));
  }
  f.messagesByConversation = std::move(messages);
  f.updatedAt = strictInstant(json, jsonKey("updated_at"));
  // A null leaves retainedAt unset; a text must parse as a time, since a bad one is not dropped
  // silently.
  if (const auto retainedAt = strictOptionalString(json, jsonKey("retained_at")))
    f.retainedAt = Instant::parse(*retainedAt);
  f.retentionReason = strictOptionalString(json, jsonKey("retention_reason"));
  return FriendDmSnapshot(std::move(f));
}

// Runs on several workers at once when called from readJsonText, so it must stay free of shared
// mutable state. One element that is not an object fails the whole list.
QList<DmMessage> FriendDmSnapshot::messageListFromJson(const JsonValue& json) {
  const JsonArray& list = requiredList(json, jsonKey("messages_by_conversation"));
  QList<DmMessage> read;
  read.reserve(list.size());
  for (const JsonValue& message : list) {
    read.append(DmMessage::fromJson(requiredSnapshotObject(message, jsonKey("messages_by_conversation"))));
  }
  return read;
}

FriendDmSnapshot FriendDmSnapshot::fromJsonText(QStringView text) { return readJsonText(text); }

FriendDmSnapshot FriendDmSnapshot::fromJsonText(QByteArrayView utf8) { return readJsonText(utf8); }

template <typename View>
FriendDmSnapshot FriendDmSnapshot::readJsonText(View text) {
  const QLatin1StringView messagesKey = jsonKey("messages_by_conversation");
  const auto parts = splitJsonObjectText(text, messagesKey);
  // A repeated key reads as the whole-text reader reads it: its last value counts, and every value must still be
  // valid JSON.
  qsizetype lastMessages = -1;
  // With the keys updated_at, messages_by_conversation, messages_by_conversation, lastMessages
  // ends as 2, and the value at 1 is parsed only to check it. It stays -1 when the key is missing.
  for (qsizetype i = 0; i < parts.members.size(); ++i) {
    if (parts.members[i].key == messagesKey) lastMessages = i;
  }
  JsonObject rest;
  for (qsizetype i = 0; i < parts.members.size(); ++i) {
    const auto& member = parts.members[i];
    // Without nested lists the messages value goes into rest as well, because the fallback needs
    // to see it to report the right error. Otherwise the last messages value is skipped here, as
    // its lists are parsed below.
    if (member.key != messagesKey || !parts.nested) {
      rest.insert(member.key, parseJsonText(member.value));
    } else if (i != lastMessages) {
      parseJsonText(member.value);
    }
  }
  // Missing or not an object: the whole reader gives the error.
  if (!parts.nested) return fromJson(rest);
  const auto& lists = *parts.nested;
  QHash<QString, qsizetype> lastList;
  lastList.reserve(lists.size());
  // A later insert overwrites the earlier index: lists for a, b, a leave a at 2 and b at 1.
  for (qsizetype i = 0; i < lists.size(); ++i) lastList.insert(lists[i].key, i);

  // The conversations' message lists are independent: each is parsed and read on a worker. A list that a later
  // one of the same conversation replaces is only parsed.
  struct ReadList {
    QList<DmMessage> messages;
    std::exception_ptr error;
  };
  QList<qsizetype> indices(lists.size());
  std::iota(indices.begin(), indices.end(), qsizetype(0));
  // Results come back in the order of the indices, so read[i] belongs to lists[i]. The call blocks
  // until all workers finish, which keeps the captured references to locals valid.
  const QList<ReadList> read =
      QtConcurrent::blockingMapped<QList<ReadList>>(indices, [&lists, &lastList](qsizetype index) {
        try {
          const JsonValue value = parseJsonText(lists[index].value);
          if (lastList.value(lists[index].key) != index) return ReadList{};
          return ReadList{messageListFromJson(value), nullptr};
        } catch (...) {
          // The exception is kept as a value so that its own type reaches the caller and the loop
          // below, not thread timing, picks which one is thrown.
          return ReadList{{}, std::current_exception()};
        }
      });
  MessagesByConversation messages;
  messages.reserve(lastList.size());
  for (qsizetype i = 0; i < lists.size(); ++i) {
    // The first error in text order wins, even in a list that a later one replaces.
    if (read[i].error) std::rethrow_exception(read[i].error);
    if (lastList.value(lists[i].key) == i) messages.insert(lists[i].key, read[i].messages);
  }
  return fromJson(rest, std::move(messages));
}

QStringList FriendDmSnapshot::messageConversationIds() const {
  QStringList ids = m_fields->messagesByConversation.keys();
  ids.sort();
  return ids;
}

JsonObject FriendDmSnapshot::toJson() const {
  const Fields& f = *m_fields;
  JsonArray conversations;
  for (const DmConversationSummary& conversation : f.conversations) conversations.append(conversation.toJson());
  // By conversation id, so the same snapshot always gives the same text.
  JsonObject messages;
  // Iterating the table directly would give an arbitrary order.
  for (const QString& conversationId : messageConversationIds()) {
    JsonArray list;
    for (const DmMessage& message : f.messagesByConversation.value(conversationId)) list.append(message.toJson());
    messages.insert(conversationId, std::move(list));
  }
  return {
      {QStringLiteral("conversations"), conversations},
      {QStringLiteral("messages_by_conversation"), messages},
      {QStringLiteral("updated_at"), f.updatedAt.toIso8601()},
      {QStringLiteral("retained_at"), toJsonValue(f.retainedAt)},
      {QStringLiteral("retention_reason"), toJsonValue(f.retentionReason)},
  };
}

// Copying Fields is cheap because its containers share their data. Even empty Changes give a new
// body, so the result equals this snapshot but sharesDataWith is false.
FriendDmSnapshot FriendDmSnapshot::copyWith(const Changes& changes) const {
  Fields f = *m_fields;
  if (changes.conversations) f.conversations = *changes.conversations;
  if (changes.messagesByConversation) f.messagesByConversation = *changes.messagesByConversation;
  if (changes.updatedAt) f.updatedAt = *changes.updatedAt;
  // A plain optional could not tell "leave as it is" from "clear", so the retention fields go
  // through applyTo with their current value.
  f.retainedAt = changes.retainedAt.applyTo(f.retainedAt);
  f.retentionReason = changes.retentionReason.applyTo(f.retentionReason);
  if (changes.unloadedMessageConversationIds)
    f.unloadedMessageConversationIds = *changes.unloadedMessageConversationIds;
  if (changes.unloadedDeletedMessageIds) f.unloadedDeletedMessageIds = *changes.unloadedDeletedMessageIds;
  return FriendDmSnapshot(std::move(f));
}

}  // namespace tovan
