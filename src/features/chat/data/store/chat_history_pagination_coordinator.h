#pragma once

// How the chat store uses this (history paging):
//
//   Members: `ChatHistoryPaginationCoordinator m_historyPagination{api}` and, after it and the store's
//   ChatReconciliationGeneration, `ChatRepositoryHistoryPagination m_historyLoads{m_historyPagination,
//   m_reconciliationGeneration, hooks}` (chat_repository_history_pagination.h). The hooks read the gate
//   (isOpen), a conversation's messages in the snapshot, and replace them (observe sequences, persist and emit).
//   - historyStateFor(id)          → m_historyPagination.stateFor(id)
//   - the older-page load          → m_historyLoads.loadHistoryMessages(id)
//   - page-one refresh, sync recovery of a conversation: take the latest-lane token, then
//       page = co_await m_historyPagination.loadWindow(id); when the token is still current:
//       result = m_historyPagination.mergeLatestPage(id, messagesOf(id), {}, page); store result.messages;
//       generation.invalidateOlder(id); generation.invalidateNewer(id); m_historyLoads.invalidateConversation(id).
//   - an upsert or a deletion changed a conversation's list: m_historyPagination.updateLoadedMessageIds(id, list).
//   - history clear, conversation or message deletion: generation.invalidateConversation(id), then
//       m_historyPagination.clearConversation(id) when the history is gone, and
//       m_historyLoads.invalidateConversation(id).
//   - logout, cache clear, dispose: generation.invalidateAll(); m_historyLoads.clear() (clears the coordinator).

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "features/chat/domain/history/chat_history_runtime_state.h"
#include "features/chat/model/chat_history_messages_page.h"
#include "features/chat/model/dm_message.h"

namespace tovan {

class ChatApi;

// A conversation's whole message list after a history operation, with its history state.
struct ChatHistoryDataResult {
  QList<DmMessage> messages;
  ChatHistoryRuntimeState state;
};

// Turns a history item into a store message, given the conversation's current messages. An empty mapper
// means mapChatHistoryMessageItem.
using ChatHistoryItemMapper = std::function<DmMessage(const ChatHistoryMessageItem&, const QList<DmMessage>&)>;

// What a directional load needs from the store. Every callback is called on the UI thread, never after the
// coordinator was destroyed.
struct ChatHistoryLoadCallbacks {
  ChatHistoryItemMapper mapItem;
  // The conversation's current messages (empty when it has none).
  std::function<QList<DmMessage>()> currentMessages;
  // Stores the merged list as the conversation's messages, persists and emits; the store applies it only
  // while its generation token is current. A failure reaches the caller of the load.
  std::function<QCoro::Task<void>(QList<DmMessage>)> applyMergedList;
  // Takes a generation token for the request's lane and returns the check that tells whether it is current.
  std::function<std::function<bool()>()> beginRequest;
  // A stale-cursor fallback replaced the whole window: the store forgets its load of the opposite lane.
  std::function<void()> releaseOppositeLane;
};

// Pages a conversation's history in and merges the pages into its local list. One request runs per
// conversation and direction; answers overtaken by an invalidation, a clear, a newer request for the same
// conversation and direction or the store's generation are dropped, and their caller gets the current list
// and state. Conversation ids are trimmed. Everything runs on the UI thread.
class ChatHistoryPaginationCoordinator {
 public:
  explicit ChatHistoryPaginationCoordinator(std::shared_ptr<ChatApi> api);
  ~ChatHistoryPaginationCoordinator();
  ChatHistoryPaginationCoordinator(const ChatHistoryPaginationCoordinator&) = delete;
  ChatHistoryPaginationCoordinator& operator=(const ChatHistoryPaginationCoordinator&) = delete;

  // The stored state, else the uninitialized one.
  ChatHistoryRuntimeState stateFor(const QString& conversationId) const;

  // The latest page; failures propagate. The caller takes its generation token before and merges after.
  QCoro::Task<ChatHistoryMessagesPage> loadWindow(QString conversationId) const;

  // Maps the page's items, merges them after the current messages and stores a fresh initialized state with
  // the page's cursors (both replaced).
  ChatHistoryDataResult mergeLatestPage(const QString& conversationId, const QList<DmMessage>& currentMessages,
                                        const ChatHistoryItemMapper& mapItem, const ChatHistoryMessagesPage& page);

  // The next older page merged into the conversation's list. Answers at once with the current list and state
  // when the id is blank or there is no older cursor; joins a running older load of the conversation. A stale
  // cursor falls back to the latest page: both cursors are taken from it and a running newer load becomes
  // stale. Failures of the page request propagate and leave the state as it was.
  QCoro::Task<ChatHistoryDataResult> loadOlder(QString conversationId, ChatHistoryLoadCallbacks callbacks);

  // Makes both directions' running requests of the conversation stale.
  void invalidateConversationRequest(const QString& conversationId);
  // Forgets the conversation's state and makes its running requests stale.
  void clearConversation(const QString& conversationId);
  // Forgets every state; no request begun before is current afterwards.
  void clear();
  // The conversation's list changed outside paging. The state keeps no message ids, so an initialized state
  // is rebuilt unchanged.
  void updateLoadedMessageIds(const QString& conversationId, const QList<DmMessage>& messages);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace tovan
