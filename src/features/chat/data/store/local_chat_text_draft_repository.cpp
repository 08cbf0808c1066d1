/*
 * Keeps one account's text drafts in memory and brings them into line with a store that is read
 * and written asynchronously. Changes apply to memory at once; until a load succeeds they are also
 * logged in order, and the load replays that log over what it read. Writes and clears pass through
 * one serial queue, so they reach the store one at a time. Coroutines that touch members after a
 * wait first check a weak reference to a member token, which tells them whether the repository
 * still exists.
 */
#include "features/chat/data/store/local_chat_text_draft_repository.h"

#include "core/async/detached.h"
#include "core/time/clock.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"

namespace tovan {

// The id is trimmed once here, so every store call uses the same key. The clock is not owned and
// has to outlive the repository.
LocalChatTextDraftRepository::LocalChatTextDraftRepository(QString accountId, std::shared_ptr<ChatTextDraftStore> store,
                                                           Clock* clock)
    : m_accountId(trimWhitespace(accountId)), m_store(std::move(store)), m_clock(clock ? clock : &defaultClock()) {}

LocalChatTextDraftRepository::~LocalChatTextDraftRepository() = default;

QCoro::Task<void> LocalChatTextDraftRepository::load() {
  if (m_loaded) co_return;
  OneShot<bool> pending;
  if (m_loading) {
    pending = *m_loading;
  } else {
    // Set before the load starts: a load that finishes at once resets this member, and assigning
    // it afterwards would leave a finished one-shot for later callers to join.
    m_loading = pending;
    // The one-shot carries the outcome to every caller; the load itself never throws. It may finish at once.
    runDetached(runLoad(pending), QStringLiteral("chat text drafts load"));
  }
  co_await pending.wait();
}

QCoro::Task<void> LocalChatTextDraftRepository::runLoad(OneShot<bool> pending) {
  const std::weak_ptr<int> alive = m_alive;
  std::exception_ptr failure;
  try {
    co_await loadFromStore();
  } catch (...) {
    failure = std::current_exception();
  }
  // Reset before the waiters are told, so that a caller resumed by a failure can call load() again
  // and start a new read instead of joining the failed one.
  if (!alive.expired()) m_loading.reset();
  if (failure) {
    pending.fail(failure);
  } else {
    pending.complete(true);
  }
}

QCoro::Task<void> LocalChatTextDraftRepository::loadFromStore() {
  const std::weak_ptr<int> alive = m_alive;
  const std::shared_ptr<ChatTextDraftStore> store = m_store;
  const QString accountId = m_accountId;
  ChatTextDraftStoreEnvelope envelope = co_await store->read(accountId);
  if (alive.expired()) co_return;
  const qint64 now = m_clock->nowMicros();
  // Exactly 30 days (2,592,000,000,000 microseconds) still counts as retained; one microsecond
  // more expires. Drafts without a retention time do not expire.
  const bool expired = envelope.retainedAt && now - envelope.retainedAt->microsSinceEpoch() > kRetentionMicros;
  if (expired) {
    // Made before the wait, so no lambda lives in this coroutine's frame.
    std::function<QCoro::Task<void>()> clearStored = [store, accountId] { return store->clear(accountId); };
    // If this clear fails, the exception ends the load before any member changes, so the staged
    // changes are kept for the next attempt.
    co_await enqueueWrite(std::move(clearStored));
    if (alive.expired()) co_return;
  }
  QMap<QString, ChatTextDraft> loaded;
  // An account clear during the read makes the envelope outdated, so its drafts are ignored; only
  // changes staged after the clear remain to be replayed.
  if (!expired && !m_clearedBeforeLoad) {
    for (auto it = envelope.drafts.cbegin(); it != envelope.drafts.cend(); ++it)
      loaded.insert(it.key(), it->toDomain());
  }
  // Order matters, as the last change to a conversation wins: a draft staged for A and then
  // removed leaves A without one, even if the store had it.
  for (const StagedChange& change : m_staged) {
    if (change.second) {
      loaded.insert(change.first, *change.second);
    } else {
      loaded.remove(change.first);
    }
  }
  m_drafts = loaded;
  // A retention change made while loading is newer than the stored value and is kept, including a
  // reset to none, which the empty optional alone could not tell from "not loaded yet".
  if (!m_retentionChangedBeforeLoad) {
    m_retainedAt = (expired || m_clearedBeforeLoad) ? std::nullopt : envelope.retainedAt;
  }
  m_staged.clear();
  // Nothing suspends between the replay and this flag, so no change can be staged in between and
  // lost.
  m_loaded = true;
}

std::optional<ChatTextDraft> LocalChatTextDraftRepository::draftFor(const QString& conversationId) const {
  const auto it = m_drafts.constFind(conversationId);
  if (it == m_drafts.cend()) return std::nullopt;
  return *it;
}

void LocalChatTextDraftRepository::stage(const ChatTextDraft& draft) {
  m_drafts.insert(draft.conversationId(), draft);
  if (!m_loaded) m_staged.append({draft.conversationId(), draft});
}

void LocalChatTextDraftRepository::stageRemoval(const QString& conversationId) {
  m_drafts.remove(conversationId);
  if (!m_loaded) m_staged.append({conversationId, std::nullopt});
}

ChatTextDraftStoreEnvelope LocalChatTextDraftRepository::snapshot() const {
  ChatTextDraftStoreEnvelope envelope;
  envelope.retainedAt = m_retainedAt;
  for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it) {
    envelope.drafts.insert(it.key(), ChatTextDraftRecordDto::fromDomain(*it));
  }
  return envelope;
}

QCoro::Task<void> LocalChatTextDraftRepository::enqueueWrite(std::function<QCoro::Task<void>()> action) {
  // The turn is released when this frame ends, also by a failure, so the next write still runs.
  AsyncSerialQueue::Turn turn = co_await m_writes.acquire();
  co_await action();
}

QCoro::Task<void> LocalChatTextDraftRepository::persist() {
  if (!m_loaded) return persistAfterLoad();
  const std::shared_ptr<ChatTextDraftStore> store = m_store;
  const QString accountId = m_accountId;
  // The drafts are copied at the time of the call, so a later change needs its own persist().
  const ChatTextDraftStoreEnvelope envelope = snapshot();
  return enqueueWrite([store, accountId, envelope] { return store->write(accountId, envelope); });
}

QCoro::Task<void> LocalChatTextDraftRepository::persistAfterLoad() {
  const std::weak_ptr<int> alive = m_alive;
  // Writing now would replace the stored drafts of other conversations with what was staged so far.
  co_await load();
  if (alive.expired()) co_return;
  const std::shared_ptr<ChatTextDraftStore> store = m_store;
  const QString accountId = m_accountId;
  AsyncSerialQueue::Turn turn = co_await m_writes.acquire();
  if (alive.expired()) co_return;
  // Taken only once the turn is held, so this write also carries changes made while waiting for
  // the load and the queue. A failed load throws earlier, and nothing is written.
  co_await store->write(accountId, snapshot());
}

QCoro::Task<void> LocalChatTextDraftRepository::clearConversation(QString conversationId) {
  stageRemoval(conversationId);
  return persist();
}

QCoro::Task<void> LocalChatTextDraftRepository::onSessionRetained(Instant retainedAt) {
  m_retainedAt = retainedAt.toUtc();
  if (!m_loaded) m_retentionChangedBeforeLoad = true;
  return persist();
}

QCoro::Task<void> LocalChatTextDraftRepository::onRetentionUnlocked() {
  m_retainedAt.reset();
  if (!m_loaded) m_retentionChangedBeforeLoad = true;
  return persist();
}

QCoro::Task<void> LocalChatTextDraftRepository::clearAccount() {
  // Memory is emptied at once without waiting for the load; the flag stops a running or later load
  // from bringing the old drafts back.
  m_clearedBeforeLoad = !m_loaded;
  m_staged.clear();
  m_drafts.clear();
  m_retainedAt.reset();
  const std::shared_ptr<ChatTextDraftStore> store = m_store;
  const QString accountId = m_accountId;
  return enqueueWrite([store, accountId] { return store->clear(accountId); });
}

QCoro::Task<void> LocalChatTextDraftRepository::onAccountCacheCleared() { return clearAccount(); }

}  // namespace tovan
