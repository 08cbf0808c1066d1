/*
 * Keeps each account's pending operations as one JSON text under one preference key and rewrites
 * that text whole on a change. The methods readAll, upsert, remove and clear derive the key, copy
 * the store pointer and wait for a turn in that key's queue before they call the helpers above
 * them. Those helpers take no turn themselves and rely on the caller holding it. The turn lives
 * until the coroutine ends, so a read and the write based on it stay together.
 */
#include "core/network/operations/preferences_account_operation_store.h"

#include <memory>

#include "core/async/async_serial_queue.h"
#include "core/errors/argument_error.h"
#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "core/json/json_text.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"

namespace tovan {
namespace {

// One queue per storage key for the whole process.
KeyedSerialQueue& journalQueues() {
  static KeyedSerialQueue instance;
  return instance;
}

// Called again for each access, because the QPointer turns null if the store is destroyed while a
// coroutine is suspended. Use the reference at once and do not keep it for later steps.
PreferenceStore& usableStore(const QPointer<PreferenceStore>& store) {
  if (!store) throw StateError(QStringLiteral("The preference store is closed."));
  return *store;
}

// The pointer and key are taken by value so that the coroutine frame owns them while it is
// suspended.
QCoro::Task<void> removeKey(QPointer<PreferenceStore> store, QString key) {
  const bool removed = co_await usableStore(store).remove(key);
  if (!removed) throw PreferenceWriteException(key);
}

// One bad record rejects the whole list: if the second of three entries lacks its intent key, the
// first and third are lost too, since readLocked then removes the key.
QList<PendingAccountOperation> decodeJournal(const QString& text) {
  const JsonValue decoded = parseJsonText(text.toUtf8());
  if (!decoded.isArray()) throw FormatException(QStringLiteral("Pending operation store must be a list"));
  QList<PendingAccountOperation> operations;
  for (const JsonValue& item : decoded.toArray()) {
    if (!item.isObject()) throw FormatException(QStringLiteral("Pending operation must be an object"));
    operations.append(PendingAccountOperation::fromJson(item.toObject()));
  }
  return operations;
}

// Inside a turn. A journal that does not read is removed: its operations are forgotten.
QCoro::Task<QList<PendingAccountOperation>> readLocked(QPointer<PreferenceStore> store, QString key) {
  const std::optional<QString> text = usableStore(store).getString(key);
  if (!text || text->trimmed().isEmpty()) co_return {};
  try {
    co_return decodeJournal(*text);
  } catch (const FormatException&) {
  }
  // The removal stands after the handler because C++ does not allow co_await inside a catch block.
  // If it fails, even a plain read ends in PreferenceWriteException.
  co_await removeKey(store, key);
  co_return {};
}

QCoro::Task<void> writeLocked(QPointer<PreferenceStore> store, QString key, QList<PendingAccountOperation> operations) {
  if (operations.isEmpty()) {
    co_await removeKey(store, key);
    co_return;
  }
  JsonArray list;
  list.reserve(operations.size());
  for (const auto& operation : operations) list.append(operation.toJson());
  const bool written = co_await usableStore(store).setString(key, QString::fromUtf8(toJsonText(list)));
  if (!written) throw PreferenceWriteException(key);
}

}  // namespace

// The store is not owned; after its destruction, calls that need it throw StateError instead of
// using a dangling pointer.
PreferencesAccountOperationStore::PreferencesAccountOperationStore(PreferenceStore* store) : m_store(store) {}

QCoro::Task<std::shared_ptr<PreferencesAccountOperationStore>> PreferencesAccountOperationStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesAccountOperationStore>(store);
}

// Trimming makes " 42 " and "42" share the key "account.operations.42.v1".
QString PreferencesAccountOperationStore::storageKey(const QString& accountId) {
  const QString trimmed = accountId.trimmed();
  if (trimmed.isEmpty()) throw ArgumentError(QStringLiteral("accountId"), QStringLiteral("must not be empty"));
  return QStringLiteral("account.operations.") + trimmed + QStringLiteral(".v1");
}

QCoro::Task<QList<PendingAccountOperation>> PreferencesAccountOperationStore::readAll(QString accountId) {
  const QString key = storageKey(accountId);
  // Copied before the first suspension; nothing after it touches a member, so this object may be
  // destroyed while the call waits for its turn.
  const QPointer<PreferenceStore> store = m_store;
  const KeyedSerialQueue::Turn turn = co_await journalQueues().acquire(key);
  co_return co_await readLocked(store, key);
}

QCoro::Task<std::optional<PendingAccountOperation>> PreferencesAccountOperationStore::findByIntent(QString accountId,
                                                                                                   QString intentKey) {
  // The turn is taken and released inside readAll, so the result is a snapshot: another call may
  // change the journal before the caller acts on it.
  const QList<PendingAccountOperation> operations = co_await readAll(std::move(accountId));
  for (const auto& operation : operations) {
    if (operation.intentKey == intentKey) co_return operation;
  }
  co_return std::nullopt;
}

QCoro::Task<void> PreferencesAccountOperationStore::upsert(QString accountId, PendingAccountOperation operation) {
  const QString key = storageKey(accountId);
  // The stored copy is what reads back; a record that would not read back is refused here.
  const PendingAccountOperation copy = PendingAccountOperation::fromJson(operation.toJson());
  const QPointer<PreferenceStore> store = m_store;
  const KeyedSerialQueue::Turn turn = co_await journalQueues().acquire(key);
  QList<PendingAccountOperation> operations = co_await readLocked(store, key);
  bool replaced = false;
  for (auto& existing : operations) {
    // With records A, B, C, a new B takes the middle place and a new D goes to the end. The loop
    // stops at the first match, whereas remove drops all records with the id.
    if (existing.operationId == copy.operationId) {
      existing = copy;
      replaced = true;
      break;
    }
  }
  if (!replaced) operations.append(copy);
  co_await writeLocked(store, key, std::move(operations));
}

QCoro::Task<void> PreferencesAccountOperationStore::remove(QString accountId, QString operationId) {
  const QString key = storageKey(accountId);
  const QPointer<PreferenceStore> store = m_store;
  const KeyedSerialQueue::Turn turn = co_await journalQueues().acquire(key);
  QList<PendingAccountOperation> operations = co_await readLocked(store, key);
  operations.removeIf([&](const PendingAccountOperation& existing) { return existing.operationId == operationId; });
  co_await writeLocked(store, key, std::move(operations));
}

// Clearing does not read the journal first, so it also works on a text that would not parse. It
// still waits its turn, so it cannot fall between the read and the write of an upsert.
QCoro::Task<void> PreferencesAccountOperationStore::clear(QString accountId) {
  const QString key = storageKey(accountId);
  const QPointer<PreferenceStore> store = m_store;
  const KeyedSerialQueue::Turn turn = co_await journalQueues().acquire(key);
  co_await removeKey(store, key);
}

}  // namespace tovan
