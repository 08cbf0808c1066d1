#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <memory>

#include "features/chat/domain/session/chat_destructive_actions_view_model.h"
#include "shared/utils/models/chat_message.h"

namespace tovan {

class ChatForwardingController;
class ChatPageContext;
class LiveChatRepository;

// The destructive actions over one chat store; once the store is gone they fail with the state error
// "聊天连接当前不可用".
ChatDestructiveActionsViewModel::Operations chatDestructiveOperationsOf(LiveChatRepository* store);

// Deleting a message and clearing the history from the chat page: a confirmation, then the host's destructive
// actions; an applied deletion removes the row at once, a pending one says it will sync.
class ChatDestructiveActionsController final : public QObject {
  Q_OBJECT
 public:
  ChatDestructiveActionsController(ChatPageContext& page, ChatForwardingController* forwarding,
                                   QObject* parent = nullptr);

  // Confirms, then deletes through the host's destructive actions; an applied deletion removes the row.
  QCoro::Task<void> deleteMessage(std::shared_ptr<ChatMessage> message);
  // Confirms, then clears the history through the host.
  QCoro::Task<void> confirmClearChat();

 private:
  void removeMessageFromCurrentView(const ChatMessage& message);

  ChatPageContext& m_page;
  ChatForwardingController* m_forwarding;
};

}  // namespace tovan
