/*
 * Loads the facts of a recovery and merges them into the store's snapshot. The coordinator drives
 * the version read and the load, and the loaded facts come back through a shared box; they are
 * applied just when it reports stable. Tokens and marks are taken before each request goes out, so
 * the merge can drop a part that was overtaken while loading. The list and the opened
 * conversation's window are judged separately, so one can be merged without the other. The
 * isActive check is repeated after awaits, since the session may have changed meanwhile.
 */
#include "features/chat/data/store/chat_store_sync_recovery_facts.h"

#include "core/time/clock.h"
#include "features/chat/data/store/chat_repository_lifecycle_gate.h"
#include "features/chat/data/transport/chat_api.h"

namespace tovan {

ChatStoreSyncRecoveryFacts::ChatStoreSyncRecoveryFacts(std::shared_ptr<ChatApi> api, Clock& clock,
                                                       ChatRepositoryLifecycleGate& gate, Port port)
    : m_api(std::move(api)), m_clock(clock), m_gate(gate), m_port(std::move(port)) {}

ChatStoreSyncRecoveryFacts::~ChatStoreSyncRecoveryFacts() = default;

Instant ChatStoreSyncRecoveryFacts::now() const { return Instant::fromMicrosSinceEpoch(m_clock.nowMicros()); }

QCoro::Task<ChatSyncRecoveryResult> ChatStoreSyncRecoveryFacts::recover() {
  const auto token = m_gate.capture();
  if (!token) co_return ChatSyncRecoveryResult::canceled;
  const AwaitGuard guard(this);
  // Taken before anything is loaded, so a gap noticed during the recovery is not in this list and
  // is not cleared by it.
  const QList<ChatMessageSequenceGapToken> gapTokens = m_port.pendingGapTokens();
  const ChatRepositoryLifecycleToken captured = *token;
  // Current while this lives, the lifecycle token holds and no new authority (token, session) took over.
  const std::function<bool()> isActive = AwaitGuard(this).watch(m_gate, captured).watch(m_authority).asCheck();
  const std::shared_ptr<ChatApi> client = m_api;
  // Shared with the load callback, whose task returns no value. A repeated load replaces the
  // earlier facts as a whole.
  const auto facts = std::make_shared<std::optional<Facts>>();
  ChatSyncRecoveryCoordinator::ReadSyncVersion read = [client]() { return readSyncVersion(client); };
  ChatSyncRecoveryCoordinator::LoadFacts load = [guard, facts, isActive]() {
    return loadFactsInto(guard, facts, isActive);
  };
  ChatSyncRecoveryResult result = ChatSyncRecoveryResult::canceled;
  try {
    result = co_await m_coordinator.recover(isActive, std::move(read), std::move(load));
    if (result != ChatSyncRecoveryResult::stable || !facts->has_value() || !isActive()) co_return result;
    Facts loaded = **facts;
    const std::optional<QString> merged = co_await guard->applyFacts(std::move(loaded), isActive);
    if (!isActive()) co_return result;
    // Without a merged window the gaps stay, because nothing has filled them.
    if (merged) {
      for (const ChatMessageSequenceGapToken& gap : gapTokens) {
        if (gap.conversationId == *merged) guard->m_port.clearGapIfCurrent(gap);
      }
    }
    co_await guard->m_port.reconcilePendingOutgoingAfterReconnect(isActive, merged);
  } catch (...) {
    // A failed read, load or merge ends the recovery silently; what was applied before stays.
  }
  // A failure while applying does not alter the coordinator's answer; if the coordinator itself
  // raised, this is still canceled.
  co_return result;
}

QCoro::Task<qint64> ChatStoreSyncRecoveryFacts::readSyncVersion(std::shared_ptr<ChatApi> api) {
  const SyncStateEnvelope envelope = co_await api->getSyncState();
  // A zero code without data counts as a failure too, so no version is made up.
  if (envelope.code != 0 || !envelope.data) throw ChatApi::envelopeFailure(envelope.code, envelope.message);
  co_return envelope.data->syncVersion;
}

// Static with the guard passed by value, so it can be entered after the object is gone. The box is
// written once the whole load succeeded; a throw leaves it untouched.
QCoro::Task<void> ChatStoreSyncRecoveryFacts::loadFactsInto(AwaitGuard<ChatStoreSyncRecoveryFacts> guard,
                                                            std::shared_ptr<std::optional<Facts>> facts,
                                                            std::function<bool()> isActive) {
  if (!guard) throw ChatConversationCursorLoadCanceled();
  Facts loaded = co_await guard->loadFacts(isActive);
  *facts = std::move(loaded);
}

QCoro::Task<ChatStoreSyncRecoveryFacts::Facts> ChatStoreSyncRecoveryFacts::loadFacts(std::function<bool()> isActive) {
  const AwaitGuard guard(this);
  Facts facts;
  const ChatStoreConversationList::FirstPageRequest request = m_port.beginFirstPage();
  facts.collectionToken = request.token;
  facts.listMutationMark = request.listMutationMark;
  const ChatConversationCursorPage page = co_await m_port.loadFirstPage(isActive);
  if (!guard || !isActive()) throw ChatConversationCursorLoadCanceled();
  facts.pageOneItems = page.items;
  facts.nextCursor = page.nextCursor;
  // Read after the first page arrived, so it is the conversation open now. With none open, the
  // optional fields stay empty and applyFacts merges the list alone.
  const QString opened = guard->m_port.openedConversationId().value_or(QString()).trimmed();
  if (opened.isEmpty()) co_return facts;
  facts.conversationId = opened;
  // These captures come before the window request, so that sends and task changes made while it
  // loads can be told from what the window may reflect.
  facts.latestToken = guard->m_port.beginLatest(opened);
  facts.taskMutationToken = guard->m_port.captureTaskMutations(opened);
  facts.pendingOutgoing = guard->m_port.capturePendingOutgoing(opened);
  ChatHistoryMessagesPage window = co_await guard->m_port.loadLatestWindow(opened);
  if (!guard || !isActive()) throw ChatConversationCursorLoadCanceled();
  facts.latestPage = std::move(window);
  facts.capturedAt = guard->now();
  co_return facts;
}

QCoro::Task<std::optional<QString>> ChatStoreSyncRecoveryFacts::applyFacts(Facts facts,
                                                                           std::function<bool()> isActive) {
  if (!isActive()) co_return std::nullopt;
  const AwaitGuard guard(this);
  const FriendDmSnapshot current = m_port.snapshot();
  QList<DmConversationSummary> conversations = current.conversations();
  if (m_port.isCurrent(facts.collectionToken)) {
    conversations = m_port.mergeFirstPage(conversations, facts.listMutationMark, facts.pageOneItems, facts.nextCursor);
  }
  FriendDmSnapshot::MessagesByConversation messages = current.messagesByConversation();
  std::optional<QString> merged;
  QList<DmMessage> captured;
  // If the user opened another conversation meanwhile, or a newer latest load began, the window is
  // dropped and the method reports nothing merged.
  if (facts.conversationId && facts.conversationId == m_port.openedConversationId() && facts.latestPage &&
      facts.latestToken && m_port.isCurrent(*facts.latestToken)) {
    const QString id = *facts.conversationId;
    captured = facts.pendingOutgoing;
    m_port.confirmDurableFromHistory(id, facts.latestPage->items, captured);
    const ChatHistoryDataResult result = m_port.mergeLatestPage(id, *facts.latestPage);
    messages.insert(id, result.messages);
    merged = id;
  }
  if (!isActive()) co_return std::nullopt;
  FriendDmSnapshot::Changes changes;
  changes.conversations = std::move(conversations);
  changes.messagesByConversation = messages;
  changes.updatedAt = now();
  // Built on a fresh snapshot, so fields other than these three keep what the port calls above may
  // have changed.
  m_port.replaceSnapshot(m_port.snapshot().copyWith(changes));
  if (merged) {
    const QString& id = *merged;
    // Taken from the whole merged list, not just the loaded page, so messages already in memory
    // count as well.
    QList<std::optional<qint64>> sequences;
    for (const DmMessage& message : messages.value(id)) sequences.append(message.conversationSeq());
    m_port.observeSequences(id, sequences);
    m_port.reconcilePendingFromHistory(id, facts.latestPage->items, captured);
    if (facts.taskMutationToken && facts.capturedAt) {
      m_port.restoreTaskDisplays(id, facts.latestPage->agentTaskDisplays, *facts.capturedAt, *facts.taskMutationToken);
    }
    m_port.restartPaging(id);
  }
  if (isActive()) co_await m_port.persistAndEmit();
  // Touches nothing of this object after the save. The caller checks isActive itself before it
  // clears gaps.
  if (!guard) co_return std::nullopt;
  co_return merged;
}

}  // namespace tovan
