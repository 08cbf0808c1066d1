#include "features/translation/domain/chat_translation_repository.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "core/async/async_serial_queue.h"
#include "core/errors/error.h"

namespace tovan {

namespace {

QString keyFor(const QString& conversationId) { return ChatTranslationRepository::kKeyPrefix + conversationId.trimmed(); }

// The stored records; a missing, corrupt or mistyped value reads as an empty list.
QCoro::Task<QList<ChatTranslationRecord>> readRecords(std::shared_ptr<ChatTranslationStore> store, QString key) {
  const std::optional<QString> text = co_await store->read(key);
  QList<ChatTranslationRecord> records;
  if (!text || text->isEmpty()) co_return records;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) co_return records;
  try {
    for (const QJsonValue& element : document.array()) {
      if (std::optional<ChatTranslationRecord> record = ChatTranslationRecord::fromJson(element)) {
        records.append(std::move(*record));
      }
    }
  } catch (const Error&) {
    records.clear();
  }
  co_return records;
}

// The conversation ids in the order of their last save, oldest first. Cached conversations the order does not
// know (a lost or damaged order) count as the oldest.
QCoro::Task<QStringList> readOrder(std::shared_ptr<ChatTranslationStore> store) {
  const std::optional<QString> text = co_await store->read(ChatTranslationRepository::kOrderKey);
  QStringList order;
  if (text) {
    for (const QJsonValue& id : QJsonDocument::fromJson(text->toUtf8()).array()) {
      if (id.isString() && !order.contains(id.toString())) order.append(id.toString());
    }
  }
  QStringList cached;
  for (const QString& key : store->keysWithPrefix(ChatTranslationRepository::kKeyPrefix)) {
    cached.append(key.mid(ChatTranslationRepository::kKeyPrefix.size()));
  }
  QStringList known;
  for (const QString& id : order) {
    if (cached.contains(id)) known.append(id);
  }
  QStringList result;
  for (const QString& id : cached) {
    if (!known.contains(id)) result.append(id);
  }
  result.append(known);
  co_return result;
}

QCoro::Task<void> runSave(std::shared_ptr<ChatTranslationStore> store, std::shared_ptr<AsyncSerialQueue> queue,
                          QString conversationId, ChatTranslationRecord record) {
  const AsyncSerialQueue::Turn turn = co_await queue->acquire();
  const QString id = conversationId.trimmed();
  QList<ChatTranslationRecord> records = co_await readRecords(store, keyFor(id));
  QStringList ids;
  if (record.serverMessageId) ids.append(*record.serverMessageId);
  if (record.clientMessageId) ids.append(*record.clientMessageId);
  records.removeIf([&](const ChatTranslationRecord& stored) { return stored.matches(ids, record.sourceText); });
  records.append(record);
  while (records.size() > ChatTranslationRepository::kMaxRecordsPerConversation) records.removeFirst();
  QJsonArray array;
  for (const ChatTranslationRecord& stored : records) array.append(stored.toJson());
  co_await store->write(keyFor(id), QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));

  QStringList order = co_await readOrder(store);
  order.removeAll(id);
  order.append(id);
  while (order.size() > ChatTranslationRepository::kMaxConversations) {
    co_await store->remove(keyFor(order.takeFirst()));
  }
  co_await store->write(ChatTranslationRepository::kOrderKey,
                        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(order)).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> runClearAll(std::shared_ptr<ChatTranslationStore> store, std::shared_ptr<AsyncSerialQueue> queue) {
  const AsyncSerialQueue::Turn turn = co_await queue->acquire();
  for (const QString& key : store->keysWithPrefix(ChatTranslationRepository::kKeyPrefix)) co_await store->remove(key);
  co_await store->remove(ChatTranslationRepository::kOrderKey);
}

QCoro::Task<std::optional<ChatTranslationRecord>> runRestore(std::shared_ptr<ChatTranslationStore> store,
                                                             QString conversationId, QStringList ids, QString text) {
  const QList<ChatTranslationRecord> records = co_await readRecords(store, keyFor(conversationId));
  for (const ChatTranslationRecord& record : records) {
    if (record.matches(ids, text)) co_return record;
  }
  co_return std::nullopt;
}

}  // namespace

ChatTranslationRepository::ChatTranslationRepository(std::shared_ptr<ChatTranslationStore> store)
    : m_store(std::move(store)), m_queue(std::make_shared<AsyncSerialQueue>()) {}

ChatTranslationRepository::~ChatTranslationRepository() = default;

QCoro::Task<void> ChatTranslationRepository::save(QString conversationId, ChatTranslationRecord record) {
  return runSave(m_store, m_queue, std::move(conversationId), std::move(record));
}

QCoro::Task<std::optional<ChatTranslationRecord>> ChatTranslationRepository::restore(QString conversationId,
                                                                                     QStringList ids, QString text) {
  return runRestore(m_store, std::move(conversationId), std::move(ids), std::move(text));
}

QCoro::Task<void> ChatTranslationRepository::clearAll() { return runClearAll(m_store, m_queue); }

QCoro::Task<void> ChatTranslationRepository::onSessionRetained(Instant) { co_return; }

QCoro::Task<void> ChatTranslationRepository::onRetentionUnlocked() { co_return; }

QCoro::Task<void> ChatTranslationRepository::onAccountCacheCleared() { return clearAll(); }

}  // namespace tovan
