/*
 * Runs two user-confirmed removals on the chat page as coroutines and adapts a chat store into the
 * callable set used by the destructive-actions view model. Each flow waits for a dialog, then for
 * the operation, and after each wait checks that the controller still exists and the page is still
 * open before touching either. The outcome decides what follows: a failure or a pending result
 * ends in a toast, while an applied message deletion also updates the conversation held in memory.
 */
#include "features/chat/presentation/page/chat_destructive_actions_controller.h"

#include <QPointer>

#include "core/async/await_guard.h"
#include "core/errors/state_error.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/presentation/forward/chat_forwarding_controller.h"
#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "features/chat/presentation/page/chat_page_context.h"
#include "features/chat/presentation/page/chat_page_host.h"
#include "shared/widgets/app_toast.h"

namespace tovan {
namespace {

const QString kPendingText = QStringLiteral("操作已提交，将自动同步");
const QString kConnectionUnavailable = QStringLiteral("聊天连接不可用，请稍后重试。");
const QString kDeleteFailed = QStringLiteral("删除消息失败，请稍后重试");

// Yields an empty string for a message without a server id and for one whose id is only
// whitespace, so callers need a single isEmpty() test.
QString destructiveServerIdOf(const ChatMessage& message) {
  return message.serverMessageId.value_or(QString()).trimmed();
}

const QString kStoreGone = QStringLiteral("聊天连接当前不可用");

}  // namespace

ChatDestructiveActionsViewModel::Operations chatDestructiveOperationsOf(LiveChatRepository* store) {
  // The lambdas may be called long after this function returns, so they share a QPointer that
  // turns null when the store is destroyed. They are plain functions, not coroutines: a missing
  // store throws at the call itself, before any task exists.
  const QPointer<LiveChatRepository> bound(store);
  ChatDestructiveActionsViewModel::Operations operations;
  operations.deleteMessages = [bound](QString id, QStringList ids) -> QCoro::Task<ChatDestructiveActionResult> {
    if (!bound) throw StateError(kStoreGone);
    return bound->deleteConversationMessagesOperation(id, ids);
  };
  operations.clearConversation = [bound](QString id) -> QCoro::Task<ChatDestructiveActionResult> {
    if (!bound) throw StateError(kStoreGone);
    return bound->clearConversationMessagesOperation(id);
  };
  operations.deleteConversation = [bound](QString id) -> QCoro::Task<ChatDestructiveActionResult> {
    if (!bound) throw StateError(kStoreGone);
    return bound->deleteConversationOperation(id);
  };
  return operations;
}

ChatDestructiveActionsController::ChatDestructiveActionsController(ChatPageContext& page,
                                                                   ChatForwardingController* forwarding,
                                                                   QObject* parent)
    : QObject(parent), m_page(page), m_forwarding(forwarding) {}

QCoro::Task<void> ChatDestructiveActionsController::deleteMessage(std::shared_ptr<ChatMessage> message) {
  const AwaitGuard guard(this);
  // Held as a QPointer because the page widget can be destroyed while the dialog or the deletion
  // is awaited.
  const QPointer<QWidget> context = m_page.pageWidget();
  const bool confirmed = co_await showDeleteMessageConfirmationDialog(context);
  // Test the guard before going through it: the controller may have been destroyed while the
  // dialog was open, and m_page is reachable only through a live controller.
  if (!confirmed || !guard || !guard->m_page.isPageOpen()) co_return;
  ChatDestructiveActionsViewModel* actions = guard->m_page.pageHost()->chatDestructiveActionsViewModel();
  if (!actions) {
    AppToast::showWithContext(context, kConnectionUnavailable);
    co_return;
  }
  const std::shared_ptr<Conversation> conversation = guard->m_page.pageConversation();
  const QString remoteId = conversation ? conversation->remoteConversationId.value_or(QString()).trimmed() : QString();
  const QString messageId = destructiveServerIdOf(*message);
  // The deletion is addressed by server ids, so a message or conversation that has none yet is
  // reported as a failure and no request is made.
  if (remoteId.isEmpty() || messageId.isEmpty()) {
    AppToast::showWithContext(context, kDeleteFailed);
    co_return;
  }
  ChatDestructiveActionOutcome outcome = ChatDestructiveActionOutcome::applied;
  try {
    const QStringList ids{messageId};
    outcome = co_await actions->deleteMessages(remoteId, ids);
  } catch (...) {
    // The failure can arrive after the page was closed, so the same liveness test applies here
    // before the toast.
    if (guard && guard->m_page.isPageOpen()) AppToast::showWithContext(context, kDeleteFailed);
    co_return;
  }
  if (!guard || !guard->m_page.isPageOpen()) co_return;
  // Pending leaves the row in place; only an applied outcome goes on to the removal below.
  if (outcome == ChatDestructiveActionOutcome::pending) {
    AppToast::showWithContext(context, kPendingText);
    co_return;
  }
  guard->removeMessageFromCurrentView(*message);
}

void ChatDestructiveActionsController::removeMessageFromCurrentView(const ChatMessage& message) {
  // Rows are matched by the local id, whereas the forward selection below is keyed by the trimmed
  // server id.
  const QString id = message.id;
  if (const std::shared_ptr<Conversation> conversation = m_page.pageConversation()) {
    conversation->messages().removeIf([&](const std::shared_ptr<ChatMessage>& m) { return m && m->id == id; });
  }
  m_forwarding->dropFromSelection(destructiveServerIdOf(message));
  m_page.refreshComposerArea();
  m_page.redrawPage();
}

QCoro::Task<void> ChatDestructiveActionsController::confirmClearChat() {
  const AwaitGuard guard(this);
  const QPointer<QWidget> context = m_page.pageWidget();
  // Taken before the dialog and held by shared_ptr, so the conversation cleared is the one shown
  // when the user was asked.
  const std::shared_ptr<Conversation> conversation = m_page.pageConversation();
  if (!conversation) co_return;
  const bool confirmed = co_await showClearChatConfirmationDialog(context);
  if (!confirmed || !guard || !guard->m_page.isPageOpen()) co_return;
  ChatDestructiveActionOutcome outcome = ChatDestructiveActionOutcome::applied;
  try {
    outcome = co_await guard->m_page.pageHost()->clearConversationHistory(conversation);
  } catch (...) {
    if (guard && guard->m_page.isPageOpen()) {
      AppToast::showWithContext(context, QStringLiteral("清空聊天记录失败，请稍后重试"));
    }
    co_return;
  }
  if (!guard || !guard->m_page.isPageOpen()) co_return;
  AppToast::showWithContext(
      context, outcome == ChatDestructiveActionOutcome::pending ? kPendingText : QStringLiteral("聊天记录已清空"));
}

}  // namespace tovan
