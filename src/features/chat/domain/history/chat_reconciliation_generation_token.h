#pragma once

#include <QString>

namespace tovan {

// The request lanes whose late answers a generation token can drop, in index order.
enum class ChatReconciliationRequestLane {
  collection,  // the whole conversation list
  latest,      // a conversation's latest page
  older,       // a conversation's older pages
  newer,       // a conversation's newer pages; only ever invalidated
  detail,      // a conversation's detail; a newer latest page or detail overtakes it
};

// What a request captured before its await; ChatReconciliationGeneration::isCurrent tells later whether it was
// overtaken. A global token has an empty conversation id and conversation generation 0.
struct ChatReconciliationGenerationToken {
  QString conversationId;
  qint64 globalGeneration = 0;
  qint64 conversationGeneration = 0;
  ChatReconciliationRequestLane lane = ChatReconciliationRequestLane::collection;
  qint64 laneGeneration = 0;

  friend bool operator==(const ChatReconciliationGenerationToken&, const ChatReconciliationGenerationToken&) = default;
};

}  // namespace tovan
