#include "features/chat/data/store/preferences_chat_local_store.h"

#include <qcoro/qcorofuture.h>
#include <QDebug>
#include <QSet>
#include <QSqlDatabase>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/json/json_text.h"
#include "core/logging/log_categories.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"
#include "features/chat/domain/history/chat_history_reconciler.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/session/chat_snapshot_cache_policy.h"
#include "features/chat/model/chat_json_readers.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {

QCoro::Task<std::shared_ptr<PreferencesChatLocalStore>> PreferencesChatLocalStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesChatLocalStore>(*store);
}

PreferencesChatLocalStore::PreferencesChatLocalStore(PreferenceStore& store) : m_store(&store) {}

PreferencesChatLocalStore::~PreferencesChatLocalStore() = default;

namespace {

QString chatUserKeyPrefix(const QString& userId) { return QStringLiteral("chat.friend_dm.") + userId + u'.'; }

QString conversationKeyPrefix(const QString& userId) {
  return chatUserKeyPrefix(userId) + QStringLiteral("conversation.");
}

QString messagesKeyPrefix(const QString& userId) { return chatUserKeyPrefix(userId) + QStringLiteral("messages."); }

// "~" and the id percent-encoded with its dots: the part after the prefix never holds a dot and never reads as
// one of the fixed key endings, so no other user's key matches.
QString encodedConversationKeyPart(const QString& conversationId) {
  // Ids of letters, digits, '-' and '_' encode as themselves.
  const bool plain = std::all_of(conversationId.cbegin(), conversationId.cend(), [](QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
  });
  if (plain) return u'~' + conversationId;
  return u'~' + QString::fromLatin1(conversationId.toUtf8().toPercentEncoding(QByteArray(), QByteArrayLiteral(".~")));
}

bool isConversationKeyUnder(const QString& key, const QString& prefix) {
  if (!key.startsWith(prefix)) return false;
  const QStringView rest = QStringView(key).mid(prefix.size());
  return rest.startsWith(u'~') && !rest.contains(u'.');
}

// Layouts start with this text; a stored whole snapshot starts with its conversations.
constexpr QLatin1StringView kLayoutStart(R"({"layout":2,)");

bool isLayoutText(QByteArrayView text) {
  return text.startsWith(QByteArrayView(kLayoutStart.data(), kLayoutStart.size()));
}

// The conversations whose message key the layout names: those with messages and those still unread.
QStringList storedMessageConversationIds(const FriendDmSnapshot& snapshot) {
  if (snapshot.unloadedMessageConversationIds().isEmpty()) return snapshot.messageConversationIds();
  QSet<QString> ids = snapshot.unloadedMessageConversationIds();
  for (auto it = snapshot.messagesByConversation().cbegin(); it != snapshot.messagesByConversation().cend(); ++it) {
    ids.insert(it.key());
  }
  QStringList sorted(ids.cbegin(), ids.cend());
  sorted.sort();
  return sorted;
}

bool holdsSendInFlight(const QList<DmMessage>& messages) {
  return std::any_of(messages.cbegin(), messages.cend(), [](const DmMessage& message) {
    return chat_message_fields::hasStatus(message, chat_wire::kSending);
  });
}

// The conversations holding a message still being sent: the start reads their lists right after its first snapshot,
// so the send is watched and checked against the server as before, without the conversation being opened. A list
// that is still the one last saved or read keeps the answer found for it then (`before`), so a save does not look
// through every message; a list left on disk keeps its mark (`unloadedPending`) whatever arrived for it. Sorted, as
// the table's order is arbitrary: an unchanged snapshot gives an unchanged layout text, which is then not written
// again.
JsonArray pendingSendConversationIds(const FriendDmSnapshot& snapshot,
                                     const std::optional<PreferencesChatLocalStore::Stored>& before,
                                     const QSet<QString>& unloadedPending, QSet<QString>& pendingSend) {
  QStringList pending;
  for (const QString& id : unloadedPending) {
    if (!snapshot.hasUnloadedMessages(id)) continue;
    pending.append(id);
    pendingSend.insert(id);
  }
  for (auto it = snapshot.messagesByConversation().cbegin(); it != snapshot.messagesByConversation().cend(); ++it) {
    if (pendingSend.contains(it.key())) continue;
    const QList<DmMessage>& messages = it.value();
    std::optional<bool> known;
    if (before) {
      const auto saved = before->messages.constFind(it.key());
      if (saved != before->messages.cend() && saved.value().constData() == messages.constData() &&
          saved.value().size() == messages.size()) {
        known = before->pendingSend.contains(it.key());
      }
    }
    const bool holds = known ? *known : holdsSendInFlight(messages);
    if (holds) {
      pending.append(it.key());
      pendingSend.insert(it.key());
    }
  }
  pending.sort();
  JsonArray ids;
  ids.reserve(pending.size());
  for (const QString& id : std::as_const(pending)) ids.append(id);
  return ids;
}

QString snapshotLayoutText(const FriendDmSnapshot& snapshot,
                           const std::optional<PreferencesChatLocalStore::Stored>& before,
                           const QSet<QString>& unloadedPending, QSet<QString>& pendingSend) {
  JsonArray conversationIds;
  conversationIds.reserve(snapshot.conversations().size());
  for (const DmConversationSummary& conversation : snapshot.conversations()) {
    conversationIds.append(conversation.conversationId());
  }
  JsonArray messageIds;
  for (const QString& id : storedMessageConversationIds(snapshot)) messageIds.append(id);
  const JsonObject layout{
      {QStringLiteral("layout"), JsonValue(qint64(2))},
      {QStringLiteral("conversation_ids"), std::move(conversationIds)},
      {QStringLiteral("message_conversation_ids"), std::move(messageIds)},
      {QStringLiteral("pending_send_conversation_ids"),
       pendingSendConversationIds(snapshot, before, unloadedPending, pendingSend)},
      {QStringLiteral("retained_at"), chat_json::toJsonValue(snapshot.retainedAt())},
      {QStringLiteral("retention_reason"), chat_json::toJsonValue(snapshot.retentionReason())},
  };
  return QString::fromUtf8(toJsonText(JsonValue(layout)));
}

// The layout of the list's first rows: the first kListPreviewRows in the list's order (the legacy space is never
// listed) and the first two unread conversations, so that whether any but the open one is unread reads from it too.
// The ids stand in the snapshot's order, as in the layout: a list of no more rows reads as the layout's.
QString listPreviewText(const FriendDmSnapshot& snapshot) {
  const QList<DmConversationSummary>& all = snapshot.conversations();
  std::vector<qsizetype> order;
  order.reserve(size_t(all.size()));
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (!isLegacySpace(all[i])) order.push_back(i);
  }
  const auto end = order.begin() + std::min(PreferencesChatLocalStore::kListPreviewRows, qsizetype(order.size()));
  std::partial_sort(order.begin(), end, order.end(),
                    [&all](qsizetype a, qsizetype b) { return comparePinnedConversations(all[a], all[b]) < 0; });
  std::vector<bool> named(size_t(all.size()), false);
  for (auto it = order.begin(); it != end; ++it) named[size_t(*it)] = true;
  int unread = 0;
  for (qsizetype i = 0; i < all.size() && unread < 2; ++i) {
    if (all[i].unreadCount() <= 0 || isLegacySpace(all[i])) continue;
    named[size_t(i)] = true;
    ++unread;
  }
  JsonArray conversationIds;
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (named[size_t(i)]) conversationIds.append(all[i].conversationId());
  }
  const JsonObject layout{
      {QStringLiteral("layout"), JsonValue(qint64(2))},
      {QStringLiteral("conversation_ids"), std::move(conversationIds)},
      {QStringLiteral("retained_at"), chat_json::toJsonValue(snapshot.retainedAt())},
      {QStringLiteral("retention_reason"), chat_json::toJsonValue(snapshot.retentionReason())},
  };
  return QString::fromUtf8(toJsonText(JsonValue(layout)));
}

QString messageListText(const QList<DmMessage>& messages) {
  JsonArray list;
  list.reserve(messages.size());
  for (const DmMessage& message : messages) list.append(message.toJson());
  return QString::fromUtf8(toJsonText(JsonValue(std::move(list))));
}

// A conversation's stored message list, read as strictly as within a whole snapshot.
QList<DmMessage> storedMessageList(const JsonValue& json) {
  const QLatin1StringView name("messages_by_conversation");
  if (!json.isArray()) chat_json::throwTypeError(name, QLatin1StringView("a list"));
  QList<DmMessage> read;
  read.reserve(json.toArray().size());
  for (const JsonValue& message : json.toArray()) {
    if (!message.isObject()) chat_json::throwTypeError(name, QLatin1StringView("an object"));
    read.append(DmMessage::fromJson(message.toObject()));
  }
  return read;
}

// The stored list without the deleted ids, with what arrived since it was stored, cut as the policy cuts every saved
// list; a stored list that does not read is replaced.
QList<DmMessage> mergedWithStored(const std::optional<QByteArray>& storedText, const QList<DmMessage>& arrived,
                                  const QSet<QString>& deleted, const ChatSnapshotCachePolicy& policy) {
  QList<DmMessage> all;
  if (storedText && !storedText->isEmpty()) {
    try {
      all = storedMessageList(parseJsonText(*storedText));
    } catch (...) {
      all.clear();
    }
  }
  if (!deleted.isEmpty()) {
    all.removeIf(
        [&deleted](const DmMessage& message) { return message.messageId() && deleted.contains(*message.messageId()); });
  }
  all.append(arrived);
  return policy.projectMessages(all);
}

struct SnapshotLayout {
  QStringList conversationIds;
  QStringList messageConversationIds;
  QStringList pendingSendConversationIds;
  std::optional<Instant> retainedAt;
  std::optional<QString> retentionReason;
};

SnapshotLayout parseSnapshotLayout(QByteArrayView text) {
  const JsonValue json = parseJsonText(text);
  if (!json.isObject()) chat_json::throwTypeError(QLatin1StringView("layout"), QLatin1StringView("an object"));
  const JsonObject& object = json.toObject();
  SnapshotLayout layout;
  layout.conversationIds = chat_json::strictOptionalStringList(object, QLatin1StringView("conversation_ids"));
  layout.messageConversationIds =
      chat_json::strictOptionalStringList(object, QLatin1StringView("message_conversation_ids"));
  layout.pendingSendConversationIds =
      chat_json::strictOptionalStringList(object, QLatin1StringView("pending_send_conversation_ids"));
  if (const auto retainedAt = chat_json::strictOptionalString(object, QLatin1StringView("retained_at"))) {
    layout.retainedAt = Instant::parse(*retainedAt);
  }
  layout.retentionReason = chat_json::strictOptionalString(object, QLatin1StringView("retention_reason"));
  return layout;
}

// One step of a save: a value to write, or with no text a key to remove. Steps of one phase may reach the disk
// together; a phase starts once the one before it is on disk.
struct SnapshotSaveStep {
  QString key;
  std::optional<QString> text;
  bool onDisk = false;
  int phase = 0;
};

enum SnapshotSavePhase { kConversationPhase = 0, kUpdateTimePhase = 1, kLayoutPhase = 2, kRemovalPhase = 3 };

struct SnapshotSavePlan {
  QList<SnapshotSaveStep> steps;
  PreferencesChatLocalStore::Stored stored;
};

// The steps that take the keys from before to the snapshot: conversations' message lists and summaries first,
// then the update time and the layout, removals last. With no before, every key is written and existingKeys
// (the user's conversation keys found in the store) not written are removed, the former whole-snapshot list too.
// storedTexts holds the stored lists of the unloaded conversations whose new messages or deletions are written; they
// are merged first. unloadedPending names the unloaded conversations whose stored list holds a send in flight.
SnapshotSavePlan planSnapshotSave(const FriendDmSnapshot& snapshot, const QString& userId,
                                  const std::optional<PreferencesChatLocalStore::Stored>& before,
                                  const QStringList& existingKeys, const QHash<QString, QByteArray>& storedTexts,
                                  const QSet<QString>& unloadedPending, const ChatSnapshotCachePolicy& policy) {
  using Store = PreferencesChatLocalStore;
  SnapshotSavePlan plan;
  PreferencesChatLocalStore::Stored& after = plan.stored;
  after.userId = userId;
  after.messages = snapshot.messagesByConversation();
  after.unloaded = snapshot.unloadedMessageConversationIds();
  after.deleted = snapshot.unloadedDeletedMessageIds();
  for (const DmConversationSummary& conversation : snapshot.conversations()) {
    after.summaries.insert(conversation.conversationId(), conversation);
  }
  after.layoutText = snapshotLayoutText(snapshot, before, unloadedPending, after.pendingSend);
  after.updatedAtText = snapshot.updatedAt().toIso8601();
  after.listPreviewText = listPreviewText(snapshot);

  for (const QString& id : snapshot.messageConversationIds()) {
    const QList<DmMessage>& messages = after.messages.constFind(id).value();
    if (after.unloaded.contains(id)) continue;
    if (before) {
      const auto known = before->messages.constFind(id);
      if (known != before->messages.cend() && known.value() == messages) continue;
    }
    plan.steps.append({Store::messagesKeyForUser(userId, id), messageListText(messages), true, kConversationPhase});
  }
  for (auto it = storedTexts.cbegin(); it != storedTexts.cend(); ++it) {
    const QList<DmMessage> merged =
        mergedWithStored(it.value(), after.messages.value(it.key()), after.deleted.value(it.key()), policy);
    plan.steps.append({Store::messagesKeyForUser(userId, it.key()), messageListText(merged), true, kConversationPhase});
  }
  for (auto it = after.summaries.cbegin(); it != after.summaries.cend(); ++it) {
    if (before) {
      const auto known = before->summaries.constFind(it.key());
      if (known != before->summaries.cend() && known.value() == it.value() &&
          !before->summariesInMemory.contains(it.key())) {
        continue;
      }
    }
    plan.steps.append({Store::conversationKeyForUser(userId, it.key()),
                       QString::fromUtf8(toJsonText(JsonValue(it.value().toJson()))), true, kConversationPhase});
  }
  if (!before || before->updatedAtText != after.updatedAtText) {
    plan.steps.append({Store::updatedAtKeyForUser(userId), after.updatedAtText, false, kUpdateTimePhase});
  }
  if (!before || before->listPreviewText != after.listPreviewText) {
    plan.steps.append({Store::listPreviewKeyForUser(userId), after.listPreviewText, false, kLayoutPhase});
  }
  if (!before || before->layoutText != after.layoutText) {
    plan.steps.append({Store::keyForUser(userId), after.layoutText, false, kLayoutPhase});
  }

  if (before) {
    QSet<QString> storedBefore = before->unloaded;
    for (auto it = before->messages.cbegin(); it != before->messages.cend(); ++it) storedBefore.insert(it.key());
    for (const QString& id : std::as_const(storedBefore)) {
      if (!after.messages.contains(id) && !after.unloaded.contains(id)) {
        plan.steps.append({Store::messagesKeyForUser(userId, id), {}, false, kRemovalPhase});
      }
    }
    for (auto it = before->summaries.cbegin(); it != before->summaries.cend(); ++it) {
      if (!after.summaries.contains(it.key())) {
        plan.steps.append({Store::conversationKeyForUser(userId, it.key()), {}, false, kRemovalPhase});
      }
    }
  } else {
    QSet<QString> written;
    for (const SnapshotSaveStep& step : std::as_const(plan.steps)) written.insert(step.key);
    for (const QString& id : std::as_const(after.unloaded)) written.insert(Store::messagesKeyForUser(userId, id));
    for (const QString& key : existingKeys) {
      if (!written.contains(key)) plan.steps.append({key, {}, false, kRemovalPhase});
    }
  }
  return plan;
}

struct ReadSnapshotParts {
  std::optional<FriendDmSnapshot> snapshot;
  PreferencesChatLocalStore::Stored stored;
};

// The snapshot from its layout and the texts of its keys; an entry whose key is missing is left out. Throws for
// a value that does not read.
ReadSnapshotParts assembleSnapshot(const QString& userId, const SnapshotLayout& layout, const QString& layoutText,
                                   const QHash<QString, QByteArray>& texts, const QStringList& messageIdsToRead,
                                   const QHash<QString, QString>& summaryKeys) {
  using Store = PreferencesChatLocalStore;
  ReadSnapshotParts read;
  read.stored.userId = userId;
  read.stored.layoutText = layoutText;
  FriendDmSnapshot::Fields fields;
  struct ReadSummary {
    std::optional<DmConversationSummary> summary;
    std::exception_ptr error;
  };
  // The summaries are decoded on the workers, a share each; the first damaged one in the layout's order fails the
  // read.
  QStringList summaryIds;
  QSet<QString> seen;
  seen.reserve(layout.conversationIds.size());
  for (const QString& id : layout.conversationIds) {
    if (!seen.contains(id)) {
      seen.insert(id);
      summaryIds.append(id);
    }
  }
  const QList<ReadSummary> summaries =
      QtConcurrent::blockingMapped<QList<ReadSummary>>(summaryIds, [&texts, &summaryKeys](const QString& id) {
        const auto text = texts.constFind(summaryKeys.value(id));
        if (text == texts.cend()) return ReadSummary{};
        try {
          const JsonValue json = parseJsonText(text.value());
          if (!json.isObject())
            chat_json::throwTypeError(QLatin1StringView("conversations"), QLatin1StringView("an object"));
          return ReadSummary{DmConversationSummary::fromJson(json.toObject()), nullptr};
        } catch (...) {
          return ReadSummary{std::nullopt, std::current_exception()};
        }
      });
  for (qsizetype i = 0; i < summaries.size(); ++i) {
    if (summaries[i].error) std::rethrow_exception(summaries[i].error);
    if (summaries[i].summary) read.stored.summaries.insert(summaryIds[i], *summaries[i].summary);
  }
  fields.conversations.reserve(layout.conversationIds.size());
  for (const QString& id : layout.conversationIds) {
    const auto known = read.stored.summaries.constFind(id);
    if (known != read.stored.summaries.cend()) fields.conversations.append(known.value());
  }
  if (!messageIdsToRead.isEmpty()) {
    struct ReadList {
      std::optional<QList<DmMessage>> messages;
      std::exception_ptr error;
    };
    // Each conversation's list is read on a worker of its own.
    const QList<ReadList> lists =
        QtConcurrent::blockingMapped<QList<ReadList>>(messageIdsToRead, [&texts, &userId](const QString& id) {
          const auto text = texts.constFind(PreferencesChatLocalStore::messagesKeyForUser(userId, id));
          if (text == texts.cend()) return ReadList{};
          try {
            return ReadList{storedMessageList(parseJsonText(text.value())), nullptr};
          } catch (...) {
            return ReadList{std::nullopt, std::current_exception()};
          }
        });
    for (qsizetype i = 0; i < lists.size(); ++i) {
      if (lists[i].error) std::rethrow_exception(lists[i].error);
      if (lists[i].messages) fields.messagesByConversation.insert(messageIdsToRead[i], *lists[i].messages);
    }
    read.stored.messages = fields.messagesByConversation;
    for (auto it = read.stored.messages.cbegin(); it != read.stored.messages.cend(); ++it) {
      if (holdsSendInFlight(it.value())) read.stored.pendingSend.insert(it.key());
    }
  }
  const auto updatedAt = texts.constFind(Store::updatedAtKeyForUser(userId));
  if (updatedAt != texts.cend()) {
    read.stored.updatedAtText = QString::fromUtf8(updatedAt.value());
    fields.updatedAt = Instant::parse(read.stored.updatedAtText);
  }
  fields.retainedAt = layout.retainedAt;
  fields.retentionReason = layout.retentionReason;
  read.snapshot = FriendDmSnapshot(std::move(fields));
  return read;
}

// The list preview's layout and the keys its read takes: the update time's and its conversations' summaries.
struct ListPreviewRead {
  SnapshotLayout layout;
  QStringList keys;
  QHash<QString, QString> summaryKeys;
};

// None when the text does not read as a layout.
std::optional<ListPreviewRead> parseListPreview(const QString& userId, QByteArrayView text) {
  using Store = PreferencesChatLocalStore;
  if (text.isEmpty()) return std::nullopt;
  ListPreviewRead read;
  try {
    read.layout = parseSnapshotLayout(text);
  } catch (...) {
    return std::nullopt;
  }
  read.keys.reserve(1 + read.layout.conversationIds.size());
  read.keys.append(Store::updatedAtKeyForUser(userId));
  for (const QString& id : std::as_const(read.layout.conversationIds)) {
    read.keys.append(Store::conversationKeyForUser(userId, id));
    read.summaryKeys.insert(id, read.keys.constLast());
  }
  return read;
}

// The list the preview names; throws for a summary that does not read.
std::optional<FriendDmSnapshot> assembleListPreview(const QString& userId, const ListPreviewRead& preview,
                                                    const QHash<QString, QByteArray>& texts) {
  return assembleSnapshot(userId, preview.layout, QString(), texts, {}, preview.summaryKeys).snapshot;
}

// None when the text is not a JSON object or not a readable snapshot.
template <typename Text>
std::optional<FriendDmSnapshot> decodeWholeSnapshot(const Text& text) {
  try {
    return FriendDmSnapshot::fromJsonText(text);
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

QString PreferencesChatLocalStore::keyForUser(const QString& userId) {
  return chatUserKeyPrefix(userId) + QStringLiteral("snapshot");
}

QString PreferencesChatLocalStore::listKeyForUser(const QString& userId) {
  return chatUserKeyPrefix(userId) + QStringLiteral("list");
}

QString PreferencesChatLocalStore::updatedAtKeyForUser(const QString& userId) {
  return chatUserKeyPrefix(userId) + QStringLiteral("updated_at");
}

QString PreferencesChatLocalStore::listPreviewKeyForUser(const QString& userId) {
  return chatUserKeyPrefix(userId) + QStringLiteral("list_preview");
}

QString PreferencesChatLocalStore::conversationKeyForUser(const QString& userId, const QString& conversationId) {
  return conversationKeyPrefix(userId) + encodedConversationKeyPart(conversationId);
}

QString PreferencesChatLocalStore::messagesKeyForUser(const QString& userId, const QString& conversationId) {
  return messagesKeyPrefix(userId) + encodedConversationKeyPart(conversationId);
}

QStringList PreferencesChatLocalStore::unloadedSendsInFlight(const QString& userId) const {
  if (!m_stored || m_stored->userId != userId) return {};
  QStringList ids;
  for (const QString& id : m_stored->pendingSend) {
    if (m_stored->unloaded.contains(id)) ids.append(id);
  }
  ids.sort();
  return ids;
}

PreferenceStore& PreferencesChatLocalStore::store() const {
  Q_ASSERT(m_store);
  return *m_store;
}

QStringList PreferencesChatLocalStore::conversationKeysOf(const QString& userId) const {
  const QString conversations = conversationKeyPrefix(userId);
  const QString messages = messagesKeyPrefix(userId);
  QStringList keys = store().keysStartingWith(chatUserKeyPrefix(userId));
  keys.removeIf([&](const QString& key) {
    return !isConversationKeyUnder(key, conversations) && !isConversationKeyUnder(key, messages);
  });
  keys.sort();
  return keys;
}

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::read(QString userId) {
  QCoro::Task<std::optional<FriendDmSnapshot>> reading = readStored(std::move(userId), LayoutRead::summaries);
  co_return co_await std::move(reading);
}

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::readWhole(QString userId) {
  QCoro::Task<std::optional<FriendDmSnapshot>> reading = readStored(std::move(userId), LayoutRead::whole);
  co_return co_await std::move(reading);
}

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::readStored(QString userId, LayoutRead mode) {
  const QString key = keyForUser(userId);
  const QPointer<PreferenceStore> prefs = m_store;
  ++m_operation;
  m_stored.reset();
  // A snapshot runs to megabytes: it is read from disk on a worker, as its stored UTF-8 bytes.
  QCoro::Task<std::optional<QByteArray>> reading = store().getUtf8Async(key);
  std::optional<QByteArray> text = co_await std::move(reading);
  if (!prefs) co_return std::nullopt;
  if (!text && store().containsKey(key)) {
    // A value of another type than text never reads; it would stay for every start.
    const bool removed = co_await store().remove(key);
    if (!removed) qCWarning(lcChatStore).noquote() << "The unreadable chat snapshot could not be removed";
    co_return std::nullopt;
  }
  if (!text || text->isEmpty()) co_return std::nullopt;

  if (isLayoutText(*text)) {
    QCoro::Task<std::optional<FriendDmSnapshot>> assembling = readLayout(userId, *std::move(text), mode);
    std::optional<FriendDmSnapshot> snapshot = co_await std::move(assembling);
    co_return snapshot;
  }

  // A whole snapshot of the former form. Decoding a large one takes long; the text is immutable, so it runs on a
  // worker.
  QFuture<std::optional<FriendDmSnapshot>> decoding =
      QtConcurrent::run([stored = *std::exchange(text, std::nullopt)] { return decodeWholeSnapshot(stored); });
  std::optional<FriendDmSnapshot> snapshot = co_await decoding;
  if (!prefs) co_return snapshot;
  if (!snapshot) {
    // A damaged value would fail every start again; the list saved with it goes too, and any key of a move that
    // was cut off.
    QCoro::Task<void> removing = removeUserKeys(userId, {});
    co_await std::move(removing);
    co_return std::nullopt;
  }
  // Moved into the spread form once. The whole value is replaced only by the layout written after every
  // conversation's keys: a move cut off part way leaves it readable, and the next read moves it again.
  try {
    QCoro::Task<void> moving = write(*snapshot, userId, std::nullopt);
    co_await std::move(moving);
  } catch (const std::exception& error) {
    qCWarning(lcChatStore).noquote() << "The chat snapshot could not be moved to per-conversation keys:"
                                     << error.what();
  }
  co_return snapshot;
}

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::readLayout(QString userId,
                                                                                   QByteArray layoutText,
                                                                                   LayoutRead mode) {
  const QPointer<PreferenceStore> prefs = m_store;
  const quint64 operation = m_operation;
  // The layout names every conversation: it is parsed, and each key built once, on a worker. The reads, the check
  // of the stored lists and the clean-up below use those keys.
  struct LayoutKeys {
    SnapshotLayout layout;
    QStringList keys;
    QStringList messageIdsToRead;
    QHash<QString, QString> summaryKeys;
    QHash<QString, QString> messageKeys;
    QSet<QString> keep;
  };
  QFuture<std::optional<LayoutKeys>> parsing =
      QtConcurrent::run([userId, layoutText, whole = mode == LayoutRead::whole]() -> std::optional<LayoutKeys> {
        LayoutKeys parsed;
        try {
          parsed.layout = parseSnapshotLayout(layoutText);
        } catch (...) {
          return std::nullopt;
        }
        const SnapshotLayout& layout = parsed.layout;
        // A whole read takes every list; the others leave them on disk.
        if (whole) parsed.messageIdsToRead = layout.messageConversationIds;
        parsed.keys.reserve(2 + layout.conversationIds.size() + parsed.messageIdsToRead.size());
        parsed.keys.append(updatedAtKeyForUser(userId));
        // As stored, so that a save of the same list does not write it again.
        parsed.keys.append(listPreviewKeyForUser(userId));
        parsed.summaryKeys.reserve(layout.conversationIds.size());
        for (const QString& id : layout.conversationIds) {
          parsed.keys.append(conversationKeyForUser(userId, id));
          parsed.summaryKeys.insert(id, parsed.keys.constLast());
        }
        parsed.messageKeys.reserve(layout.messageConversationIds.size());
        for (const QString& id : layout.messageConversationIds) {
          parsed.messageKeys.insert(id, messagesKeyForUser(userId, id));
        }
        for (const QString& id : std::as_const(parsed.messageIdsToRead)) {
          parsed.keys.append(parsed.messageKeys.value(id));
        }
        // Keys a save wrote and whose layout never followed, or a save removed no more, are all but these.
        parsed.keep.reserve(parsed.summaryKeys.size() + parsed.messageKeys.size() + 3);
        for (const QString& key : std::as_const(parsed.summaryKeys)) parsed.keep.insert(key);
        for (const QString& key : std::as_const(parsed.messageKeys)) parsed.keep.insert(key);
        parsed.keep << keyForUser(userId) << updatedAtKeyForUser(userId) << listPreviewKeyForUser(userId);
        return parsed;
      });
  std::optional<LayoutKeys> parsed = co_await parsing;
  if (!prefs) co_return std::nullopt;
  std::optional<ReadSnapshotParts> read;
  if (parsed) {
    QCoro::Task<QHash<QString, QByteArray>> reading = store().getUtf8ManyAsync(parsed->keys);
    const QHash<QString, QByteArray> texts = co_await std::move(reading);
    if (!prefs) co_return std::nullopt;
    QFuture<std::optional<ReadSnapshotParts>> assembling =
        QtConcurrent::run([userId, parsed = *parsed, layoutText = std::exchange(layoutText, QByteArray()), texts] {
          try {
            return std::optional(assembleSnapshot(userId, parsed.layout, QString::fromUtf8(layoutText), texts,
                                                  parsed.messageIdsToRead, parsed.summaryKeys));
          } catch (...) {
          }
          return std::optional<ReadSnapshotParts>();
        });
    read = co_await assembling;
    if (!prefs) co_return std::nullopt;
    if (read) read->stored.listPreviewText = QString::fromUtf8(texts.value(listPreviewKeyForUser(userId)));
  }
  if (!read) {
    // A damaged layout or conversation would fail every start again: the user's chat keys go.
    QCoro::Task<void> removing = removeUserKeys(userId, {});
    co_await std::move(removing);
    co_return std::nullopt;
  }
  if (mode == LayoutRead::summaries) {
    // The message lists stay on disk until readMessages; those whose key is missing read as none.
    QSet<QString> unloaded;
    unloaded.reserve(parsed->messageKeys.size());
    for (auto it = parsed->messageKeys.cbegin(); it != parsed->messageKeys.cend(); ++it) {
      if (read->snapshot->messagesByConversation().contains(it.key())) continue;
      if (prefs->containsKey(it.value())) unloaded.insert(it.key());
    }
    for (const QString& id : std::as_const(parsed->layout.pendingSendConversationIds)) {
      if (unloaded.contains(id)) read->stored.pendingSend.insert(id);
    }
    read->stored.unloaded = unloaded;
    read->snapshot = read->snapshot->copyWith({.unloadedMessageConversationIds = std::move(unloaded)});
  }
  if (mode != LayoutRead::list) {
    for (auto it = parsed->summaryKeys.cbegin(); it != parsed->summaryKeys.cend(); ++it) {
      if (prefs->containsKey(it.value()) && !prefs->isKeptOnDisk(it.value()))
        read->stored.summariesInMemory.insert(it.key());
    }
    if (m_operation == operation) m_stored = read->stored;
    QCoro::Task<void> removing = removeUserKeys(userId, std::move(parsed->keep));
    co_await std::move(removing);
  }
  co_return read->snapshot;
}

QCoro::Task<std::optional<QList<DmMessage>>> PreferencesChatLocalStore::readMessages(QString userId,
                                                                                     QString conversationId) {
  const QPointer<PreferenceStore> prefs = m_store;
  const QString key = messagesKeyForUser(userId, conversationId);
  QCoro::Task<std::optional<QByteArray>> reading = store().getUtf8Async(key);
  std::optional<QByteArray> text = co_await std::move(reading);
  if (!prefs) co_return QList<DmMessage>();
  std::optional<QList<DmMessage>> messages;
  if (text && !text->isEmpty()) {
    QFuture<std::optional<QList<DmMessage>>> decoding =
        QtConcurrent::run([stored = *std::exchange(text, std::nullopt)]() -> std::optional<QList<DmMessage>> {
          try {
            return storedMessageList(parseJsonText(stored));
          } catch (...) {
          }
          return std::nullopt;
        });
    messages = co_await decoding;
    if (!prefs) co_return messages;
  } else if (text || !prefs->containsKey(key)) {
    co_return QList<DmMessage>();
  }
  if (messages) co_return messages;
  // A damaged list would fail every start again: the user's chat keys go, as for a damaged read.
  ++m_operation;
  QCoro::Task<void> removing = removeUserKeys(userId, {});
  co_await std::move(removing);
  co_return std::nullopt;
}

QCoro::Task<QHash<QString, std::optional<QList<DmMessage>>>> PreferencesChatLocalStore::readMessagesOf(
    QString userId, QStringList conversationIds) {
  using Read = QHash<QString, std::optional<QList<DmMessage>>>;
  const QPointer<PreferenceStore> prefs = m_store;
  const quint64 operation = m_operation;
  QStringList keys;
  keys.reserve(conversationIds.size());
  for (const QString& id : std::as_const(conversationIds)) keys.append(messagesKeyForUser(userId, id));
  QCoro::Task<QHash<QString, QByteArray>> reading = store().getUtf8ManyAsync(keys);
  const QHash<QString, QByteArray> texts = co_await std::move(reading);
  Read read;
  if (!prefs) {
    for (const QString& id : std::as_const(conversationIds)) read.insert(id, QList<DmMessage>());
    co_return read;
  }
  // A missing key reads as an empty list, as in readMessages, and a value of another type as damaged; the lists are
  // decoded on the workers.
  bool unreadable = false;
  for (const QString& key : std::as_const(keys))
    unreadable = unreadable || (!texts.contains(key) && prefs->containsKey(key));
  QFuture<std::optional<Read>> decoding =
      QtConcurrent::run([conversationIds, keys, texts, unreadable]() -> std::optional<Read> {
        if (unreadable) return std::nullopt;
        const QList<std::optional<QList<DmMessage>>> lists =
            QtConcurrent::blockingMapped<QList<std::optional<QList<DmMessage>>>>(
                keys, [&texts](const QString& key) -> std::optional<QList<DmMessage>> {
                  const QByteArray text = texts.value(key);
                  if (text.isEmpty()) return QList<DmMessage>();
                  try {
                    return storedMessageList(parseJsonText(text));
                  } catch (...) {
                  }
                  return std::nullopt;
                });
        Read decoded;
        for (qsizetype i = 0; i < lists.size(); ++i) {
          if (!lists[i]) return std::nullopt;
          decoded.insert(conversationIds[i], lists[i]);
        }
        return decoded;
      });
  std::optional<Read> decoded = co_await decoding;
  if (decoded) {
    // The lists as stored: a save that keeps them as read does not write them again.
    if (m_operation == operation && m_stored && m_stored->userId == userId) {
      for (auto it = decoded->cbegin(); it != decoded->cend(); ++it) {
        m_stored->messages.insert(it.key(), *it.value());
        m_stored->unloaded.remove(it.key());
      }
    }
    co_return *std::move(decoded);
  }
  if (!prefs) {
    for (const QString& id : std::as_const(conversationIds)) read.insert(id, QList<DmMessage>());
    co_return read;
  }
  // A damaged list would fail every start again: the user's chat keys go, as for a damaged read.
  ++m_operation;
  QCoro::Task<void> removing = removeUserKeys(userId, {});
  co_await std::move(removing);
  for (const QString& id : std::as_const(conversationIds)) read.insert(id, std::nullopt);
  co_return read;
}

QCoro::Task<QStringList> PreferencesChatLocalStore::removeKeys(QStringList keys) {
  const QPointer<PreferenceStore> prefs = m_store;
  if (!prefs) co_return keys;
  std::vector<QCoro::Task<bool>> removals;
  QStringList asked;
  for (const QString& key : std::as_const(keys)) {
    if (!prefs->containsKey(key)) continue;
    asked.append(key);
    removals.push_back(prefs->remove(key));
  }
  QStringList failed;
  for (std::size_t i = 0; i < removals.size(); ++i) {
    QCoro::Task<bool> removing = std::move(removals[i]);
    const bool removed = co_await std::move(removing);
    if (!removed) failed.append(asked.at(qsizetype(i)));
  }
  co_return failed;
}

QCoro::Task<void> PreferencesChatLocalStore::removeUserKeys(QString userId, QSet<QString> keep) {
  QStringList keys = conversationKeysOf(userId);
  keys << keyForUser(userId) << listKeyForUser(userId) << updatedAtKeyForUser(userId) << listPreviewKeyForUser(userId);
  keys.removeIf([&keep](const QString& key) { return keep.contains(key); });
  // Stray keys that are not read, or a snapshot that does not read: a failure is no loss.
  QCoro::Task<QStringList> removing = removeKeys(keys);
  const QStringList failed = co_await std::move(removing);
  if (!failed.isEmpty()) qCWarning(lcChatStore).noquote() << failed.size() << "chat snapshot keys could not be removed";
  if (keep.isEmpty()) m_stored.reset();
}

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::readList(QString userId) {
  const QPointer<PreferenceStore> prefs = m_store;
  // The list's first rows, where a preview of them is stored beside the layout.
  if (store().containsKey(keyForUser(userId))) {
    QCoro::Task<std::optional<QByteArray>> readingPreview = store().getUtf8Async(listPreviewKeyForUser(userId));
    const std::optional<QByteArray> previewText = co_await std::move(readingPreview);
    if (!prefs) co_return std::nullopt;
    std::optional<ListPreviewRead> preview = previewText ? parseListPreview(userId, *previewText) : std::nullopt;
    if (preview) {
      QCoro::Task<QHash<QString, QByteArray>> readingSummaries = prefs->getUtf8ManyAsync(preview->keys);
      const QHash<QString, QByteArray> texts = co_await std::move(readingSummaries);
      if (!prefs) co_return std::nullopt;
      QFuture<std::optional<FriendDmSnapshot>> assembling =
          QtConcurrent::run([userId, preview = *std::move(preview), texts]() -> std::optional<FriendDmSnapshot> {
            try {
              return assembleListPreview(userId, preview, texts);
            } catch (...) {
            }
            return std::nullopt;
          });
      std::optional<FriendDmSnapshot> list = co_await assembling;
      co_return list;
    }
  }
  QCoro::Task<std::optional<QByteArray>> reading = store().getUtf8Async(keyForUser(userId));
  std::optional<QByteArray> text = co_await std::move(reading);
  if (!prefs || !text || text->isEmpty()) co_return std::nullopt;
  if (isLayoutText(*text)) {
    QCoro::Task<std::optional<FriendDmSnapshot>> assembling = readLayout(userId, *std::move(text), LayoutRead::list);
    std::optional<FriendDmSnapshot> list = co_await std::move(assembling);
    co_return list;
  }
  // A whole snapshot of the former form has its list beside it.
  text.reset();
  QCoro::Task<std::optional<QByteArray>> readingList = prefs->getUtf8Async(listKeyForUser(userId));
  const std::optional<QByteArray> listText = co_await std::move(readingList);
  if (!listText || listText->isEmpty()) co_return std::nullopt;
  QFuture<std::optional<FriendDmSnapshot>> decoding =
      QtConcurrent::run([stored = *listText] { return decodeWholeSnapshot(stored); });
  std::optional<FriendDmSnapshot> list = co_await decoding;
  co_return list;
}

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::readSavedList(QString userId) {
  const std::shared_ptr<PreferencesChatLocalStore> local = co_await create();
  QCoro::Task<std::optional<FriendDmSnapshot>> reading = local->readList(userId);
  co_return co_await std::move(reading);
}

namespace {

std::optional<FriendDmSnapshot> readListThrough(const QString& filePath, const QString& connection,
                                                const QString& userId) {
  using Store = PreferencesChatLocalStore;
  constexpr int kText = int(PreferenceStore::ValueType::Text);
  // The list's first rows, where a preview of them is stored beside the layout.
  if (!PreferenceStore::readStoredType(filePath, connection, Store::keyForUser(userId))) return std::nullopt;
  if (const std::optional<std::pair<int, QByteArray>> previewText =
          PreferenceStore::readStoredBytes(filePath, connection, Store::listPreviewKeyForUser(userId));
      previewText && previewText->first == kText) {
    if (const std::optional<ListPreviewRead> preview = parseListPreview(userId, previewText->second)) {
      const std::optional<QHash<QString, QByteArray>> texts =
          PreferenceStore::readStoredTexts(filePath, connection, preview->keys);
      if (!texts) return std::nullopt;
      return assembleListPreview(userId, *preview, *texts);
    }
  }
  const std::optional<std::pair<int, QByteArray>> stored =
      PreferenceStore::readStoredBytes(filePath, connection, Store::keyForUser(userId));
  if (!stored || stored->first != kText || stored->second.isEmpty()) return std::nullopt;
  if (!isLayoutText(stored->second)) {
    // A whole snapshot of the former form has its list beside it.
    const std::optional<std::pair<int, QByteArray>> list =
        PreferenceStore::readStoredBytes(filePath, connection, Store::listKeyForUser(userId));
    if (!list || list->first != kText || list->second.isEmpty()) return std::nullopt;
    return decodeWholeSnapshot(list->second);
  }
  const SnapshotLayout layout = parseSnapshotLayout(stored->second);
  // Every summary of the user in one pass over the key's index; those the layout does not name are not used.
  std::optional<QHash<QString, QByteArray>> texts =
      PreferenceStore::readStoredTextsUnder(filePath, connection, conversationKeyPrefix(userId));
  if (!texts) return std::nullopt;
  const QString updatedAtKey = Store::updatedAtKeyForUser(userId);
  if (std::optional<std::pair<int, QByteArray>> updatedAt =
          PreferenceStore::readStoredBytes(filePath, connection, updatedAtKey);
      updatedAt && updatedAt->first == kText) {
    texts->insert(updatedAtKey, std::move(updatedAt->second));
  }
  QHash<QString, QString> summaryKeys;
  summaryKeys.reserve(layout.conversationIds.size());
  for (const QString& id : layout.conversationIds) summaryKeys.insert(id, Store::conversationKeyForUser(userId, id));
  return assembleSnapshot(userId, layout, QString::fromUtf8(stored->second), *texts, {}, summaryKeys).snapshot;
}

}  // namespace

std::optional<FriendDmSnapshot> PreferencesChatLocalStore::readListFromFile(const QString& filePath,
                                                                            const QString& userId) {
  const QString connection = QStringLiteral("tovan-saved-list-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::optional<FriendDmSnapshot> list;
  try {
    list = readListThrough(filePath, connection, userId);
  } catch (...) {
    list.reset();
  }
  QSqlDatabase::database(connection, false).close();
  QSqlDatabase::removeDatabase(connection);
  return list;
}

QCoro::Task<void> PreferencesChatLocalStore::save(FriendDmSnapshot snapshot, QString userId) {
  // What this object last wrote or read is only trusted while the keys it relies on are still there.
  std::optional<Stored> stored = m_stored;
  if (stored && (stored->userId != userId || !store().containsKey(keyForUser(userId)) ||
                 !store().containsKey(updatedAtKeyForUser(userId)))) {
    stored.reset();
  }
  QCoro::Task<void> writing = write(std::move(snapshot), std::move(userId), std::move(stored));
  co_await std::move(writing);
}

QCoro::Task<void> PreferencesChatLocalStore::write(FriendDmSnapshot snapshot, QString userId,
                                                   std::optional<Stored> stored) {
  const QPointer<PreferenceStore> prefs = m_store;
  const quint64 operation = ++m_operation;
  m_stored.reset();
  const QStringList existingKeys = stored ? QStringList() : conversationKeysOf(userId);
  // Messages that arrived for a conversation whose stored list was not read, and ids deleted from it, are merged
  // into that list.
  QStringList mergedKeys;
  QHash<QString, QString> mergedIdsByKey;
  for (const QString& id : snapshot.unloadedMessageConversationIds()) {
    const auto messages = snapshot.messagesByConversation().constFind(id);
    const auto deleted = snapshot.unloadedDeletedMessageIds().constFind(id);
    const bool hasMessages = messages != snapshot.messagesByConversation().cend();
    const bool hasDeleted = deleted != snapshot.unloadedDeletedMessageIds().cend();
    if (!hasMessages && !hasDeleted) continue;
    if (stored) {
      const auto known = stored->messages.constFind(id);
      const bool sameMessages = hasMessages ? known != stored->messages.cend() && known.value() == messages.value()
                                            : !stored->messages.contains(id);
      const bool sameDeleted =
          hasDeleted ? stored->deleted.value(id) == deleted.value() : !stored->deleted.contains(id);
      if (sameMessages && sameDeleted) continue;
    }
    mergedKeys.append(messagesKeyForUser(userId, id));
    mergedIdsByKey.insert(mergedKeys.constLast(), id);
  }
  QHash<QString, QByteArray> storedTexts;
  if (!mergedKeys.isEmpty()) {
    QCoro::Task<QHash<QString, QByteArray>> reading = prefs->getUtf8ManyAsync(mergedKeys);
    const QHash<QString, QByteArray> texts = co_await std::move(reading);
    if (!prefs) throw PreferenceWriteException(keyForUser(userId));
    // A key that is gone merges as an empty stored list.
    for (const QString& key : std::as_const(mergedKeys))
      storedTexts.insert(mergedIdsByKey.value(key), texts.value(key));
  }
  // The sends in flight of the lists left on disk, as the last read or save found them, else as the stored layout
  // names them.
  QSet<QString> unloadedPending;
  if (!snapshot.unloadedMessageConversationIds().isEmpty()) {
    if (stored) {
      unloadedPending = stored->pendingSend;
    } else if (const std::optional<QString> layoutText = prefs->getString(keyForUser(userId));
               layoutText && isLayoutText(layoutText->toUtf8())) {
      try {
        const QStringList ids = parseSnapshotLayout(layoutText->toUtf8()).pendingSendConversationIds;
        unloadedPending = QSet<QString>(ids.cbegin(), ids.cend());
      } catch (...) {
      }
    }
  }
  // Comparing and encoding a large snapshot takes long; everything it reads is immutable, so it runs on a worker.
  QFuture<SnapshotSavePlan> planning =
      QtConcurrent::run([snapshot = std::move(snapshot), userId, stored = std::move(stored), existingKeys, storedTexts,
                         unloadedPending, policy = m_cachePolicy] {
        return planSnapshotSave(snapshot, userId, stored, existingKeys, storedTexts, unloadedPending, policy);
      });
  SnapshotSavePlan plan = co_await planning;
  if (!prefs) throw PreferenceWriteException(keyForUser(userId));
  // The list of a snapshot stored whole goes once the layout replaced it.
  if (prefs->containsKey(listKeyForUser(userId))) plan.steps.append({listKeyForUser(userId), {}, false, kRemovalPhase});
  // The store writes in the order asked, so a phase's writes are all handed over before the first is awaited; the
  // next phase starts only once every write of this one reached the disk.
  qsizetype next = 0;
  while (next < plan.steps.size()) {
    const int phase = plan.steps[next].phase;
    std::vector<QCoro::Task<bool>> writes;
    QStringList writtenKeys;
    bool cut = false;
    for (; next < plan.steps.size() && plan.steps[next].phase == phase; ++next) {
      if (m_writeGate && !m_writeGate(int(next))) {
        cut = true;
        break;
      }
      SnapshotSaveStep& step = plan.steps[next];
      std::optional<QString> value = std::exchange(step.text, std::nullopt);
      writtenKeys.append(step.key);
      writes.push_back(!value        ? prefs->remove(step.key)
                       : step.onDisk ? prefs->setStringOnDisk(step.key, *std::move(value))
                                     : prefs->setString(step.key, *std::move(value)));
    }
    std::optional<QString> failedKey;
    for (std::size_t w = 0; w < writes.size(); ++w) {
      QCoro::Task<bool> writing = std::move(writes[w]);
      const bool done = co_await std::move(writing);
      if (!done && !failedKey) failedKey = writtenKeys.at(qsizetype(w));
    }
    if (cut) failedKey = failedKey.value_or(plan.steps[next].key);
    if (!prefs) failedKey = failedKey.value_or(keyForUser(userId));
    if (failedKey) throw PreferenceWriteException(*failedKey);
  }
  if (m_operation == operation) m_stored = std::move(plan.stored);
}

QCoro::Task<void> PreferencesChatLocalStore::clear(QString userId) {
  ++m_operation;
  m_stored.reset();
  // The layout first: without it nothing else of the user reads.
  const QString key = keyForUser(userId);
  const bool removed = co_await store().remove(key);
  if (!removed) throw PreferenceWriteException(key);
  QStringList keys = conversationKeysOf(userId);
  keys << listKeyForUser(userId) << updatedAtKeyForUser(userId) << listPreviewKeyForUser(userId);
  QCoro::Task<QStringList> removing = removeKeys(keys);
  const QStringList failed = co_await std::move(removing);
  if (!failed.isEmpty()) throw PreferenceWriteException(failed.constFirst());
}

}  // namespace tovan
