/*
 * Default behaviour for the host's asynchronous actions, for a host that does not override them.
 * Sending text is the one that does real work: it finds the row's remote id and hands the text to
 * the chat store. Clearing history fails with an error, and the forwarding and attachment actions
 * finish at once with no result.
 */
#include "features/chat/presentation/page/chat_page_host.h"

#include "core/errors/error.h"
#include "features/chat/data/store/live_chat_repository.h"

namespace tovan {
namespace {

class ChatHostUnavailable final : public Error {
 public:
  using Error::Error;
};

}  // namespace

QCoro::Task<ChatDestructiveActionOutcome> ChatPageHost::clearConversationHistory(std::shared_ptr<Conversation>) {
  throw ChatHostUnavailable(QStringLiteral("聊天连接不可用，请稍后重试。"));
  // Never reached, but a co_return makes the function a coroutine: the error above is then stored
  // in the task and thrown where the caller awaits it.
  co_return ChatDestructiveActionOutcome::applied;
}

QCoro::Task<std::optional<QString>> ChatPageHost::forwardSelectedMessages(QList<std::shared_ptr<ChatMessage>>,
                                                                          ForwardMode, QList<ForwardTarget>) {
  co_return std::nullopt;
}

QCoro::Task<void> ChatPageHost::sendConversationText(QString localId, QString text,
                                                     QList<MessageMentionTarget> mentions) {
  QString remoteId;
  for (const std::shared_ptr<Conversation>& row : chatConversations()) {
    // An unknown local id and a missing or blank remote id all leave remoteId empty, which is
    // refused below like a missing store.
    if (row && row->id == localId) remoteId = row->remoteConversationId.value_or(QString()).trimmed();
  }
  LiveChatRepository* store = chatRepository();
  if (remoteId.isEmpty() || !store) throw ChatHostUnavailable(QStringLiteral("聊天连接不可用，请稍后重试。"));
  co_await store->sendText(remoteId, text, mentions);
}

}  // namespace tovan

namespace tovan {

QCoro::Task<void> ChatPageHost::sendPickedAttachments(QString, QString, QList<LocalAttachmentFile>,
                                                      QList<MessageMentionTarget>) {
  co_return;
}

QCoro::Task<void> ChatPageHost::sendPickedAttachment(QString, QString, LocalAttachmentFile) { co_return; }

QCoro::Task<std::optional<QString>> ChatPageHost::resolveAttachmentImagePath(ChatAttachment) { co_return std::nullopt; }

}  // namespace tovan
