#pragma once

#include <memory>

#include "features/chat/data/store/chat_history_pagination_coordinator.h"
#include "features/chat/data/store/chat_repository_history_pagination.h"
#include "features/chat/domain/history/chat_reconciliation_generation.h"
#include "features/chat/domain/sequence/chat_message_sequence_tracker.h"

namespace tovan {

class ChatApi;

// The chat store's message history state: the paging of each conversation's history, the single-flight loads
// per conversation and lane (historyLoadsInFlight lives inside historyLoads), the generations that drop
// overtaken answers, and the conversation sequences whose gaps ask for sync recovery.
class ChatStoreHistory {
 public:
  explicit ChatStoreHistory(std::shared_ptr<ChatApi> api) : historyPagination(std::move(api)) {}

  ChatHistoryPaginationCoordinator historyPagination;
  ChatReconciliationGeneration reconciliationGeneration;
  // Built by the store over the two above and its hooks.
  std::unique_ptr<ChatRepositoryHistoryPagination> historyLoads;
  ChatMessageSequenceTracker sequenceTracker;
};

}  // namespace tovan
