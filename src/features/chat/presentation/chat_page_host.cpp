/*
 * Supplies the host's default answers: clearing the history fails with a connection error, and
 * forwarding returns no client message id, on which ChatPage keeps the selection and shows no
 * toast.
 */
#include "features/chat/presentation/chat_page_host.h"

#include "core/errors/error.h"

namespace tovan {
namespace {

class ChatHostUnavailable final : public Error {
 public:
  using Error::Error;
};

}  // namespace

QCoro::Task<ChatDestructiveActionOutcome> ChatPageHost::clearConversationHistory(std::shared_ptr<Conversation>) {
  throw ChatHostUnavailable(QStringLiteral("聊天连接不可用，请稍后重试。"));
  // Never reached, but it makes the function a coroutine, so the error is kept in the task and
  // rethrown at co_await.
  co_return ChatDestructiveActionOutcome::applied;
}

QCoro::Task<std::optional<QString>> ChatPageHost::forwardSelectedMessages(QList<std::shared_ptr<ChatMessage>>,
                                                                          ForwardMode, QList<ForwardTarget>) {
  co_return std::nullopt;
}

}  // namespace tovan
