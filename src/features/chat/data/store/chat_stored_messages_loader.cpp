/*
 * Brings message lists left on disk into the snapshot, either one conversation at a time or
 * several in one read. Both ways register a one-shot per conversation in m_inFlight, so a second
 * reader joins the running read, and both end in applyRead, which prepares, merges and publishes.
 * Steps that need the stored list wait in m_queued and run in order after the merge. A generation
 * number, raised by reset(), lets a read that finishes late notice that its result and map entries
 * no longer count.
 */
#include "features/chat/data/store/chat_stored_messages_loader.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/async/await_guard.h"
#include "core/logging/log_categories.h"
#include "features/chat/data/store/chat_local_store.h"
#include "features/chat/domain/history/chat_history_reconciler.h"

namespace tovan {

namespace {

// The most reads loadBatched has running at once: 70 conversations go as 32, 32 and 6.
constexpr qsizetype kParallelReads = 32;

}  // namespace

ChatStoredMessagesLoader::ChatStoredMessagesLoader(QString userId, std::shared_ptr<ChatLocalStore> localStore,
                                                   Port port)
    : m_userId(std::move(userId)), m_localStore(std::move(localStore)), m_port(std::move(port)) {}

ChatStoredMessagesLoader::~ChatStoredMessagesLoader() = default;

QCoro::Task<void> ChatStoredMessagesLoader::load(QString conversationId) {
  if (!m_port.snapshot().hasUnloadedMessages(conversationId)) co_return;
  auto known = m_inFlight.constFind(conversationId);
  OneShot<bool> done;
  if (known != m_inFlight.cend()) {
    done = known.value();
  } else {
    // Registered before the read starts, because run may finish without suspending and removes the
    // entry itself.
    m_inFlight.insert(conversationId, done);
    [[maybe_unused]] auto reading = run(conversationId, done, m_generation);
  }
  // Nothing of this object is used after the wait, so no guard is needed here.
  co_await done.wait();
}

QCoro::Task<void> ChatStoredMessagesLoader::loadAll() {
  QStringList ids(m_port.snapshot().unloadedMessageConversationIds().cbegin(),
                  m_port.snapshot().unloadedMessageConversationIds().cend());
  return loadBatched(std::move(ids));
}

QCoro::Task<bool> ChatStoredMessagesLoader::loadSendsInFlight() {
  const AwaitGuard guard(this);
  const std::shared_ptr<ChatLocalStore> local = m_localStore;
  if (!local) co_return false;
  QStringList ids = local->unloadedSendsInFlight(m_userId);
  const FriendDmSnapshot current = m_port.snapshot();
  // Leaves out conversations another read already covers, whose entry in m_inFlight must not be
  // replaced.
  ids.removeIf(
      [this, &current](const QString& id) { return !current.hasUnloadedMessages(id) || m_inFlight.contains(id); });
  if (ids.isEmpty()) co_return false;
  // One read for all of them; a load of one of them meanwhile waits for it.
  QList<OneShot<bool>> done;
  for (const QString& id : std::as_const(ids)) {
    done.append(OneShot<bool>());
    m_inFlight.insert(id, done.constLast());
  }
  const quint64 generation = m_generation;
  QHash<QString, std::optional<QList<DmMessage>>> read;
  try {
    QCoro::Task<QHash<QString, std::optional<QList<DmMessage>>>> reading = local->readMessagesOf(m_userId, ids);
    read = co_await std::move(reading);
  } catch (const std::exception& error) {
    qCWarning(lcChatStore).noquote() << "The stored messages of conversations could not be read:" << error.what();
  }
  // After a reset the map may already hold entries of newer reads, so none are removed here. If
  // the loader itself is gone, completing the shots is what releases the waiters.
  if (!guard || guard->m_generation != generation) {
    for (OneShot<bool>& shot : done) shot.complete(false);
    co_return false;
  }
  // After a failed read the result is empty, so applyRead merges nothing and the conversations
  // stay unloaded for a later load.
  for (const QString& id : std::as_const(ids)) guard->m_inFlight.remove(id);
  const bool prepared = guard->applyRead(read);
  for (OneShot<bool>& shot : done) shot.complete(true);
  co_return prepared;
}

QCoro::Task<void> ChatStoredMessagesLoader::loadBatched(QStringList ids) {
  const AwaitGuard guard(this);
  if (ids.isEmpty()) co_return;
  // While this is above zero applyRead does not publish; this loop does it after each batch, also
  // for merges of other reads that end meanwhile.
  ++m_batching;
  for (qsizetype start = 0; start < ids.size(); start += kParallelReads) {
    std::vector<QCoro::Task<void>> loads;
    // The whole batch is started before the first wait below, which makes the reads overlap.
    for (qsizetype i = start; i < qMin(ids.size(), start + kParallelReads); ++i) loads.push_back(guard->load(ids[i]));
    for (QCoro::Task<void>& loading : loads) {
      QCoro::Task<void> awaited = std::move(loading);
      co_await std::move(awaited);
    }
    if (!guard) co_return;
    guard->publishMerged();
  }
  --guard->m_batching;
  guard->publishMerged();
}

void ChatStoredMessagesLoader::publishMerged() {
  if (!m_mergedUnpublished) return;
  m_mergedUnpublished = false;
  m_port.publish();
}

void ChatStoredMessagesLoader::loadDetached(const QString& conversationId) {
  if (!m_port.snapshot().hasUnloadedMessages(conversationId)) return;
  [[maybe_unused]] auto loading = load(conversationId);
}

void ChatStoredMessagesLoader::whenLoaded(const QString& conversationId, std::function<void()> apply) {
  // The queue is checked before the unloaded mark: a merge clears the mark before runQueued
  // resumes, and a step arriving in between must still go behind the older ones.
  const auto queued = m_queued.find(conversationId);
  if (queued != m_queued.end()) {
    queued->append(std::move(apply));
    return;
  }
  if (!m_port.snapshot().hasUnloadedMessages(conversationId)) {
    apply();
    return;
  }
  // Just the first step starts a runner; later ones are appended to the list it will take.
  m_queued.insert(conversationId, {std::move(apply)});
  [[maybe_unused]] auto running = runQueued(conversationId, m_generation);
}

QCoro::Task<void> ChatStoredMessagesLoader::runQueued(QString conversationId, quint64 generation) {
  const AwaitGuard guard(this);
  QCoro::Task<void> loading = load(conversationId);
  co_await std::move(loading);
  // After a reset a queue under this id belongs to a newer runner and must be left to it.
  if (!guard || guard->m_generation != generation) co_return;
  // Taken at once, before any runs: each runs on the read list, not queued again.
  const QList<std::function<void()>> steps = guard->m_queued.take(conversationId);
  for (const std::function<void()>& apply : steps) apply();
}

void ChatStoredMessagesLoader::reset() {
  // Raised first, so a read or runner that resumes from here on already sees itself as outdated.
  ++m_generation;
  m_queued.clear();
  m_mergedUnpublished = false;
  // Readers waiting on a dropped read resume with nothing loaded.
  for (OneShot<bool>& done : m_inFlight) done.complete(false);
  m_inFlight.clear();
}

QCoro::Task<void> ChatStoredMessagesLoader::run(QString conversationId, OneShot<bool> done, quint64 generation) {
  const AwaitGuard guard(this);
  std::optional<QList<DmMessage>> stored;
  try {
    const std::shared_ptr<ChatLocalStore> local = m_localStore;
    QCoro::Task<std::optional<QList<DmMessage>>> reading = local->readMessages(m_userId, conversationId);
    stored = co_await std::move(reading);
  } catch (const std::exception& error) {
    qCWarning(lcChatStore).noquote() << "The stored messages of a conversation could not be read:" << error.what();
    // Treated as an empty list, not as none, since none would make applyRead clear the unloaded
    // marks of all conversations.
    stored = QList<DmMessage>();
  }
  if (!guard || guard->m_generation != generation) {
    done.complete(false);
    co_return;
  }
  guard->m_inFlight.remove(conversationId);
  // Merged before the one-shot completes, so waiting readers find the messages in the snapshot.
  guard->applyRead({{conversationId, std::move(stored)}});
  done.complete(true);
}

bool ChatStoredMessagesLoader::applyRead(const QHash<QString, std::optional<QList<DmMessage>>>& read) {
  const FriendDmSnapshot current = m_port.snapshot();
  FriendDmSnapshot::MessagesByConversation stored;
  for (auto it = read.cbegin(); it != read.cend(); ++it) {
    // One damaged list drops the whole read, including lists that were read well.
    if (!it.value()) {
      m_port.forgetStoredLists();
      return false;
    }
    if (current.hasUnloadedMessages(it.key())) stored.insert(it.key(), *it.value());
  }
  if (stored.isEmpty()) return false;
  const FriendDmSnapshot::MessagesByConversation prepared = m_port.prepareRestored(std::move(stored));
  FriendDmSnapshot::MessagesByConversation merged;
  merged.reserve(prepared.size());
  // Preparing leaves an unchanged list shared with the read one.
  bool changed = false;
  for (auto it = prepared.cbegin(); it != prepared.cend(); ++it) {
    // Compared before deletions and newer messages are worked in, so those do not count as a
    // change. Preparing must not add conversations: a key missing from the read would dereference
    // an empty optional.
    changed = changed || !it.value().isSharedWith(*read.value(it.key()));
    QList<DmMessage> all = it.value();
    const QSet<QString> deleted = current.unloadedDeletedMessageIds().value(it.key());
    if (!deleted.isEmpty()) {
      // A message without an id cannot match a deletion and is kept.
      all.removeIf([&deleted](const DmMessage& message) {
        return message.messageId() && deleted.contains(*message.messageId());
      });
    }
    // What arrived meanwhile comes after the stored list, so its copy of a message wins.
    all.append(current.messagesByConversation().value(it.key()));
    // Stored A and B plus a newer B and C in memory give A, B, B, C; deduplicating leaves A, the
    // newer B and C.
    merged.insert(it.key(), ChatHistoryReconciler::deduplicate(all));
  }
  m_port.merge(std::move(merged));
  m_mergedUnpublished = true;
  if (m_batching == 0) publishMerged();
  return changed;
}

}  // namespace tovan
