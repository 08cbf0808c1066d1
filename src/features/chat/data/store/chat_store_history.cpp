/*
 * Ties together history paging, request generations and sequence tracking for the store's
 * conversations. Paging calls go to the coordinator or to the older-page loads, which read and
 * replace messages through hooks into the port. Observed sequences go to the tracker, and a gap
 * found there asks the port for sync recovery. Paging, generations and loads are separate states,
 * so each reset below names exactly the ones it touches.
 */
#include "features/chat/data/store/chat_store_history.h"

#include "features/chat/domain/messages/chat_message_created_rules.h"

namespace tovan {

ChatStoreHistory::ChatStoreHistory(std::shared_ptr<ChatApi> api, Port port)
    : m_port(std::move(port)), m_pagination(std::move(api)) {
  // The hooks capture this and look up the port at each call, so they are valid only while this
  // object stays at its address.
  ChatHistoryStoreHooks hooks;
  hooks.isOpen = [this] { return m_port.isOpen(); };
  hooks.conversationMessages = [this](const QString& conversationId) {
    return m_port.conversationMessages(conversationId);
  };
  hooks.replaceMessages = [this](QString conversationId, QList<DmMessage> messages) {
    return m_port.replaceMessages(std::move(conversationId), std::move(messages));
  };
  // The loads are created last, since they work on the same coordinator and generations as the
  // methods below.
  m_loads = std::make_unique<ChatRepositoryHistoryPagination>(m_pagination, m_generation, std::move(hooks));
}

ChatStoreHistory::~ChatStoreHistory() = default;

ChatHistoryRuntimeState ChatStoreHistory::stateFor(const QString& conversationId) const {
  return m_pagination.stateFor(conversationId);
}

QCoro::Task<ChatHistoryLoadResult> ChatStoreHistory::loadOlder(QString conversationId) {
  return m_loads->loadHistoryMessages(std::move(conversationId));
}

QCoro::Task<ChatHistoryMessagesPage> ChatStoreHistory::loadLatestWindow(QString conversationId) const {
  return m_pagination.loadWindow(std::move(conversationId));
}

ChatHistoryDataResult ChatStoreHistory::mergeLatestPage(const QString& conversationId,
                                                        const ChatHistoryMessagesPage& page) {
  // The merge starts from the messages the store holds at this moment. The merged result is only
  // returned; putting it into the store is up to the caller.
  return m_pagination.mergeLatestPage(conversationId, m_port.conversationMessages(conversationId), {}, page);
}

void ChatStoreHistory::restartPaging(const QString& conversationId) {
  // The generations move before the loads are forgotten, so an answer still under way is already
  // stale when its load disappears. The coordinator's paging state is not reset here.
  m_generation.invalidateOlder(conversationId);
  m_generation.invalidateNewer(conversationId);
  m_loads->invalidateConversation(conversationId);
}

void ChatStoreHistory::updateLoadedMessageIds(const QString& conversationId, const QList<DmMessage>& messages) {
  m_pagination.updateLoadedMessageIds(conversationId, messages);
}

void ChatStoreHistory::invalidateLoads(const QString& conversationId) {
  m_loads->invalidateConversation(conversationId);
}

void ChatStoreHistory::clearConversation(const QString& conversationId) {
  // Generations are left alone here; answers in flight go stale only through the invalidate calls.
  m_pagination.clearConversation(conversationId);
  m_loads->invalidateConversation(conversationId);
}

void ChatStoreHistory::clearLoads() { m_loads->clear(); }

ChatMessageSequenceObservation ChatStoreHistory::observeSequence(const QString& conversationId,
                                                                 std::optional<qint64> sequence) {
  const ChatMessageSequenceObservation observation = m_sequences.observe(conversationId, sequence);
  // The observation is returned with or without a gap, so the caller can still act on the message
  // itself.
  if (observation.gap) m_port.requestSyncRecovery();
  return observation;
}

void ChatStoreHistory::observeSequences(const QString& conversationId, const QList<std::optional<qint64>>& sequences) {
  // A batch asks for recovery at most once, however many gaps it holds.
  if (m_sequences.observeBatch(conversationId, sequences)) m_port.requestSyncRecovery();
}

void ChatStoreHistory::observeSnapshotSequences(const FriendDmSnapshot& snapshot) {
  const QMap<QString, QList<std::optional<qint64>>> sequences = chatSnapshotMessageSequences(snapshot);
  // Sequences are compared within one conversation, so each is observed as its own batch; two
  // conversations with gaps make two requests.
  for (auto it = sequences.cbegin(); it != sequences.cend(); ++it) observeSequences(it.key(), *it);
}

QList<ChatMessageSequenceGapToken> ChatStoreHistory::pendingGapTokens() const {
  QList<ChatMessageSequenceGapToken> tokens;
  const auto gaps = m_sequences.pendingGaps();
  for (auto it = gaps.cbegin(); it != gaps.cend(); ++it) {
    // A gap without a token is left out, so the result may be shorter than the list of pending
    // gaps.
    if (const auto gap = m_sequences.gapToken(it.key())) tokens.append(*gap);
  }
  return tokens;
}

void ChatStoreHistory::clearGapIfCurrent(const ChatMessageSequenceGapToken& token) {
  m_sequences.clearPendingGapIfCurrent(token);
}

void ChatStoreHistory::clearSequences() { m_sequences.clear(); }

}  // namespace tovan
