/*
 * Keeps translations in a key-value text store and bounds how many remain. A save reads the
 * conversation's records, replaces the matching ones, writes them back, then updates the list of
 * recently saved conversations and removes those over the limit. Saves, clears and account claims
 * share one queue and hold its turn across all their store calls, because each is a chain of reads
 * and writes that must not interleave. Restores only read and do not queue. The public methods
 * hand copies of the shared store and queue to free coroutines, which do the work.
 */
#include "features/translation/domain/chat_translation_repository.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "core/async/async_serial_queue.h"
#include "core/errors/error.h"

namespace tovan {

namespace {

// Trimming makes " 42 " and "42" share one stored value.
QString keyFor(const QString& conversationId) {
  return ChatTranslationRepository::kKeyPrefix + conversationId.trimmed();
}

// The records of a stored value; a missing, corrupt or mistyped value reads as an empty list.
QList<ChatTranslationRecord> parseRecords(const std::optional<QString>& text) {
  QList<ChatTranslationRecord> records;
  if (!text || text->isEmpty()) return records;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return records;
  const QJsonArray elements = document.array();
  try {
    for (const QJsonValue& element : elements) {
      if (std::optional<ChatTranslationRecord> record = ChatTranslationRecord::fromJson(element)) {
        records.append(std::move(*record));
      }
    }
  } catch (const Error&) {
    // One mistyped element discards the records read before it too. The next save then starts from
    // the empty list and overwrites the stored value.
    records.clear();
  }
  return records;
}

QString recordsText(const QList<ChatTranslationRecord>& records) {
  QJsonArray array;
  for (const ChatTranslationRecord& stored : records) array.append(stored.toJson());
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The conversation ids in the order of their last save, oldest first. Cached conversations the stored order does
// not know (a lost or damaged order) count as the oldest.
QStringList conversationOrder(const std::optional<QString>& text, const QStringList& keys) {
  QStringList order;
  if (text) {
    // Damaged text parses to a null document whose array is empty, so each cached conversation
    // then falls into the unknown group below.
    const QJsonArray ids = QJsonDocument::fromJson(text->toUtf8()).array();
    for (const QJsonValue& id : ids) {
      if (id.isString() && !order.contains(id.toString())) order.append(id.toString());
    }
  }
  QStringList cached;
  for (const QString& key : keys) cached.append(key.mid(ChatTranslationRepository::kKeyPrefix.size()));
  QStringList result;
  // With a stored order of a, b and cached keys for b, c, the result is c, b: c is unknown to the
  // order and goes first, while a has nothing cached and drops out.
  for (const QString& id : cached) {
    if (!order.contains(id)) result.append(id);
  }
  for (const QString& id : order) {
    if (cached.contains(id)) result.append(id);
  }
  return result;
}

// The list with the conversation moved to the newest end.
QStringList touched(QStringList order, const QString& id) {
  order.removeAll(id);
  order.append(id);
  return order;
}

QString orderText(const QStringList& order) {
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(order)).toJson(QJsonDocument::Compact));
}

// Works on its own copy of the list. A message whose text was edited keeps its older record beside
// the new one, because a match needs the same source text as well as an id. A record without ids
// replaces nothing and is simply appended.
QList<ChatTranslationRecord> withRecord(QList<ChatTranslationRecord> records, const ChatTranslationRecord& record) {
  QStringList ids;
  if (record.serverMessageId) ids.append(*record.serverMessageId);
  if (record.clientMessageId) ids.append(*record.clientMessageId);
  records.removeIf([&](const ChatTranslationRecord& stored) { return stored.matches(ids, record.sourceText); });
  // The newest record sits at the end, so trimming takes from the front: a full list of 500
  // without a match grows to 501 and loses its first record.
  records.append(record);
  while (records.size() > ChatTranslationRepository::kMaxRecordsPerConversation) records.removeFirst();
  return records;
}

QCoro::Task<QList<ChatTranslationRecord>> readRecords(std::shared_ptr<ChatTranslationStore> store, QString key) {
  const std::optional<QString> text = co_await store->read(key);
  co_return parseRecords(text);
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first suspension.
QCoro::Task<void> runSave(std::shared_ptr<ChatTranslationStore> store, std::shared_ptr<AsyncSerialQueue> queue,
                          QString conversationId, ChatTranslationRecord record) {
  // The turn stays in scope until the coroutine ends. Released earlier, two saves to one
  // conversation could both read the same old list, and the later write would drop the other's
  // record.
  const AsyncSerialQueue::Turn turn = co_await queue->acquire();
  const QString id = conversationId.trimmed();
  const QString key = keyFor(id);
  const QList<ChatTranslationRecord> stored = co_await readRecords(store, key);
  const QString text = recordsText(withRecord(stored, record));
  // The records are written before the order. If a later step fails, the conversation is still
  // found by its key prefix, and the next save counts it as the oldest when the order does not
  // list it.
  co_await store->write(key, text);

  const QString orderKey = ChatTranslationRepository::kOrderKey;
  const std::optional<QString> storedOrder = co_await store->read(orderKey);
  QStringList order =
      touched(conversationOrder(storedOrder, store->keysWithPrefix(ChatTranslationRepository::kKeyPrefix)), id);
  // With 200 other conversations cached, a new one makes 201 and the front one is removed. The
  // conversation just saved is at the back, so it is not the one dropped.
  while (order.size() > ChatTranslationRepository::kMaxConversations) {
    const QString dropped = keyFor(order.takeFirst());
    co_await store->remove(dropped);
  }
  const QString newOrder = orderText(order);
  co_await store->write(orderKey, newOrder);
}

// Every cached conversation and the order; the caller holds the queue's turn.
QCoro::Task<void> removeEverything(std::shared_ptr<ChatTranslationStore> store) {
  // A read first: a store that opens lazily is open before its keys are listed.
  co_await store->read(ChatTranslationRepository::kOrderKey);
  // The prefix ends in a dot, while the order and owner keys continue with an underscore, so
  // neither is listed here. The order is removed separately below, and the owner is left to the
  // caller.
  const QStringList keys = store->keysWithPrefix(ChatTranslationRepository::kKeyPrefix);
  for (const QString& key : keys) co_await store->remove(key);
  co_await store->remove(ChatTranslationRepository::kOrderKey);
}

QCoro::Task<void> runClearAll(std::shared_ptr<ChatTranslationStore> store, std::shared_ptr<AsyncSerialQueue> queue) {
  const AsyncSerialQueue::Turn turn = co_await queue->acquire();
  co_await removeEverything(store);
  // Without an owner, the next claim treats the cache as unknown, empties it again and records its
  // account.
  co_await store->remove(ChatTranslationRepository::kOwnerKey);
}

QCoro::Task<void> runClaim(std::shared_ptr<ChatTranslationStore> store, std::shared_ptr<AsyncSerialQueue> queue,
                           QString accountId) {
  const AsyncSerialQueue::Turn turn = co_await queue->acquire();
  const QString account = accountId.trimmed();
  const std::optional<QString> owner = co_await store->read(ChatTranslationRepository::kOwnerKey);
  if (owner && *owner == account) co_return;
  // The new owner is written only after the removal has finished. If a removal fails, the old
  // owner stays stored, so the next claim by the new account clears again instead of accepting
  // leftovers.
  co_await removeEverything(store);
  const QString key = ChatTranslationRepository::kOwnerKey;
  co_await store->write(key, account);
}

QCoro::Task<std::optional<ChatTranslationRecord>> runRestore(std::shared_ptr<ChatTranslationStore> store,
                                                             QString conversationId, QStringList ids, QString text) {
  const QString key = keyFor(conversationId);
  const QList<ChatTranslationRecord> records = co_await readRecords(store, key);
  // Records are in save order, so when several match, the oldest one is returned.
  for (const ChatTranslationRecord& record : records) {
    if (record.matches(ids, text)) co_return record;
  }
  co_return std::nullopt;
}

}  // namespace

ChatTranslationRepository::ChatTranslationRepository(std::shared_ptr<ChatTranslationStore> store)
    : m_store(std::move(store)), m_queue(std::make_shared<AsyncSerialQueue>()) {}

ChatTranslationRepository::~ChatTranslationRepository() = default;

// Not a coroutine itself: it passes shared pointers on, so the store and queue stay alive for a
// running save even if the repository is destroyed meanwhile. The other operations do the same.
QCoro::Task<void> ChatTranslationRepository::save(QString conversationId, ChatTranslationRecord record) {
  return runSave(m_store, m_queue, std::move(conversationId), std::move(record));
}

QCoro::Task<std::optional<ChatTranslationRecord>> ChatTranslationRepository::restore(QString conversationId,
                                                                                     QStringList ids, QString text) {
  return runRestore(m_store, std::move(conversationId), std::move(ids), std::move(text));
}

QCoro::Task<void> ChatTranslationRepository::clearAll() { return runClearAll(m_store, m_queue); }

QCoro::Task<void> ChatTranslationRepository::claimForAccount(QString accountId) {
  return runClaim(m_store, m_queue, std::move(accountId));
}

// Retaining or unlocking a session leaves the cached translations as they are; of the three
// lifecycle events, just the account wipe removes them.
QCoro::Task<void> ChatTranslationRepository::onSessionRetained(Instant) { co_return; }

QCoro::Task<void> ChatTranslationRepository::onRetentionUnlocked() { co_return; }

QCoro::Task<void> ChatTranslationRepository::onAccountCacheCleared() { return clearAll(); }

}  // namespace tovan
