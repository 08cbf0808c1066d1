#pragma once

#include <QList>

#include "features/chat/model/dm_message.h"

namespace tovan {

// Makes one list of a conversation's messages again after a history page, the latest page or a restore met
// the local list: one message per server id, a server copy replacing the local message it confirms, an
// agent's final message replacing the placeholder that waited for it, and the facts only the client knows
// (tool traces, display anchors, the live-order mark) kept. Stateless.
class ChatHistoryReconciler {
 public:
  // One list in display order without duplicates. Server messages keep the facts of every copy; a completed
  // agent placeholder is taken over by the agent's server message of its result id, which keeps the
  // placeholder's client id; a local message is dropped when a server message of the same client id has a
  // compatible sender; local messages without client id all stay.
  static QList<DmMessage> deduplicate(const QList<DmMessage>& messages);
  // The incoming messages, stripped of their agent display anchors, after the current ones, de-duplicated.
  static QList<DmMessage> merge(const QList<DmMessage>& current, const QList<DmMessage>& incoming);
};

}  // namespace tovan
