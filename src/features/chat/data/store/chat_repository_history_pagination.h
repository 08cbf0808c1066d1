#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "features/chat/domain/history/chat_history_runtime_state.h"
#include "features/chat/model/dm_message.h"

namespace tovan {

class ChatHistoryPaginationCoordinator;
class ChatReconciliationGeneration;

// The result of the store's older-page load.
struct ChatHistoryLoadResult {
  ChatHistoryRuntimeState state;
};

// What the store's history loads need from the store. Called on the UI thread, never after the
// ChatRepositoryHistoryPagination was destroyed.
struct ChatHistoryStoreHooks {
  // Whether the store's lifecycle gate is open.
  std::function<bool()> isOpen;
  // The conversation's current messages in the snapshot (empty when none).
  std::function<QList<DmMessage>(const QString& conversationId)> conversationMessages;
  // Replaces the conversation's messages in the snapshot (observing their sequences), persists and emits.
  // Called only while the load's generation token is current and the gate is open.
  std::function<QCoro::Task<void>(QString conversationId, QList<DmMessage> messages)> replaceMessages;
};

// The chat store's public history loads: one running load per conversation and lane that later callers join,
// the lifecycle gate, and an older-lane generation token per load, so that a load overtaken by a page-one
// refresh, a deletion, a clear or a logout applies nothing. Conversation ids are trimmed.
class ChatRepositoryHistoryPagination {
 public:
  // The coordinator and the generation belong to the store and outlive this object.
  ChatRepositoryHistoryPagination(ChatHistoryPaginationCoordinator& coordinator,
                                  ChatReconciliationGeneration& generation, ChatHistoryStoreHooks hooks);
  ~ChatRepositoryHistoryPagination();
  ChatRepositoryHistoryPagination(const ChatRepositoryHistoryPagination&) = delete;
  ChatRepositoryHistoryPagination& operator=(const ChatRepositoryHistoryPagination&) = delete;

  // Loads the next older page. With the gate closed, answers at once with the coordinator's state for the id;
  // a second call while one runs joins it. Failures of the page request reach every caller.
  QCoro::Task<ChatHistoryLoadResult> loadHistoryMessages(QString conversationId);

  // After the caller moved the conversation's generation (a new latest page, a history clear, a deletion):
  // makes the conversation's running page requests stale and forgets its running loads, so that the next
  // call starts afresh.
  void invalidateConversation(const QString& conversationId);
  // Logout, cache clear, dispose: clears the coordinator and forgets every running load.
  void clear();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace tovan
