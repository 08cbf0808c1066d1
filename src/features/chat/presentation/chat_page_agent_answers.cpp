/*
 * Carries the user's tool approvals and question answers to the host's chat store, and ties task
 * cancelling and the tool-trace page to the open conversation. Both answer paths throw when there
 * is no store, but once a send was tried only a failed approval is thrown; a failed question
 * answer ends as a toast. After each co_await the page is reached through its guard, because it
 * may have been closed or destroyed meanwhile. updateAgentTaskCancellation keeps one cancel view
 * model per conversation key, and the sheet and the composer's cancel entry both read that model.
 */
#include "core/async/await_guard.h"
#include "core/errors/state_error.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/presentation/agent_task_cancel_sheet.h"
#include "features/chat/presentation/agent_tool_trace_views.h"
#include "shared/widgets/navigator.h"
#include "features/chat/presentation/chat_composer.h"
#include "features/chat/presentation/chat_page.h"
#include "features/chat/presentation/chat_page_host.h"
#include "features/chat/presentation/chat_screen_view_model.h"
#include "shared/widgets/app_toast.h"

namespace tovan {

namespace {

const QString kAgentAnswerNoStore = QStringLiteral("聊天连接不可用，请稍后重试。");

// Trims the text and turns a missing or blank one into none, so callers can chain value_or: "  "
// falls through to the default wording instead of showing an empty toast.
std::optional<QString> agentAnswerText(const std::optional<QString>& value) {
  if (!value || value->trimmed().isEmpty()) return std::nullopt;
  return value->trimmed();
}

// Gives the cancel lambda a finished task to return, so the lambda need not be a coroutine itself:
// a coroutine lambda reads its captures through the closure object, which may be gone after a
// suspension.
QCoro::Task<AgentTaskCancelSendResult> agentCancelWithoutStore() { co_return AgentTaskCancelSendResult::socketUnavailable(); }

}  // namespace

QCoro::Task<void> ChatPage::submitToolApprovalAnswer(ToolApprovalSnapshot snapshot, QString decision) {
  AwaitGuard guard(this);
  LiveChatRepository* store = m_host->chatRepository();
  if (!store) {
    AppToast::showWithContext(this, kAgentAnswerNoStore);
    throw StateError(kAgentAnswerNoStore);
  }
  const ChatCommandSendResult result = co_await store->answerAgentToolApproval(
      snapshot.approvalRequestId, snapshot.conversationId, decision, snapshot.taskId);
  if (result.succeeded) co_return;
  const std::optional<QString> message = agentAnswerText(result.failureMessage);
  if (guard && guard->isShown()) {
    AppToast::showWithContext(guard.get(), message.value_or(QStringLiteral("审批发送失败，请稍后重试。")));
  }
  // Thrown even when the page is gone and no toast was shown, so the awaiting caller still learns
  // of the failure. With a blank message and the code "timeout", the toast shows the general text
  // and the error carries "timeout".
  throw StateError(message ? *message : agentAnswerText(result.failureCode).value_or(QStringLiteral("发送失败")));
}

QCoro::Task<void> ChatPage::submitGuidedQuestionAnswer(GuidedQuestionSnapshot snapshot,
                                                       GuidedQuestionSubmission submission) {
  AwaitGuard guard(this);
  LiveChatRepository* store = m_host->chatRepository();
  if (!store) {
    AppToast::showWithContext(this, kAgentAnswerNoStore);
    throw StateError(kAgentAnswerNoStore);
  }
  const ChatCommandSendResult result = co_await store->answerAgentQuestion(
      submission.answers, submission.content, snapshot.conversationId, snapshot.taskId);
  // A failed send completes the task normally here, so a caller cannot tell it from a success by
  // the absence of an exception.
  if (result.succeeded || !guard || !guard->isShown()) co_return;
  AppToast::showWithContext(guard.get(),
                            agentAnswerText(result.failureMessage).value_or(QStringLiteral("回复失败，请稍后重试。")));
}

std::optional<GuidedQuestionSnapshot> ChatPage::activeUnstructuredGuidedQuestion(const Conversation& conversation) {
  return ChatScreenViewModel::activeUnstructuredGuidedQuestion(conversation);
}

// The trimmed server id, or the local id while there is none. The view model, the message lookup
// and the realtime event check use this one key and so agree on the conversation.
static QString agentConversationKey(const Conversation& conversation) {
  const QString remote = conversation.remoteConversationId.value_or(QString()).trimmed();
  return remote.isEmpty() ? conversation.id.trimmed() : remote;
}

void ChatPage::updateAgentTaskCancellation(const Conversation& conversation) {
  LiveChatRepository* store = m_host->chatRepository();
  const QString key = agentConversationKey(conversation);
  const QString userId = store ? store->currentUserId().trimmed() : QString();
  if (!store || key.isEmpty() || userId.isEmpty()) {
    m_cancelViewModel.reset();
    m_cancelKey.clear();
  } else {
    // The model is kept while the key stays the same and only refreshed below; a new key replaces
    // it, so tasks of the previous conversation do not carry over.
    if (!m_cancelViewModel || m_cancelKey != key) {
      // The model can outlive the store, so its callback holds a weak pointer and answers
      // socketUnavailable once the store is gone.
      QPointer<LiveChatRepository> target(store);
      m_cancelViewModel = std::make_unique<AgentTaskCancelViewModel>(
          [target](QString clientActionId, QString conversationId, QString taskId) {
            if (!target) return QCoro::Task<AgentTaskCancelSendResult>(agentCancelWithoutStore());
            return target->cancelAgentTask(std::move(clientActionId), std::move(conversationId), std::move(taskId));
          },
          key, userId);
      m_cancelKey = key;
    }
    m_cancelViewModel->refreshFromMessages(store->currentSnapshot().messagesByConversation().value(key));
  }
  if (auto* composer = qobject_cast<ChatComposer*>(m_composer)) {
    composer->setShowCancelTask(m_cancelViewModel && m_cancelViewModel->hasRunningTasks());
    // Connects once per composer. Without this check each call would add another connection, and
    // one press would open several sheets.
    if (m_cancelComposerBound != composer) {
      m_cancelComposerBound = composer;
      connect(composer, &ChatComposer::cancelTaskRequested, this, [this] { openAgentTaskCancelSheet(); });
    }
  }
}

void ChatPage::openAgentTaskCancelSheet() {
  if (!isShown()) return;
  // The namespace is needed: an unqualified name would find this member function, which takes no
  // arguments.
  tovan::openAgentTaskCancelSheet(this, m_cancelViewModel.get());
}

QWidget* ChatPage::openToolTraceDetail(const std::shared_ptr<ChatMessage>& message) {
  if (!isShown() || !message || !message->toolTraceSnapshot) return nullptr;
  Navigator* navigator = nullptr;
  // Climbs from the parent and stops at the nearest Navigator, so with nested ones the page goes
  // onto the innermost.
  for (QWidget* widget = parentWidget(); widget && !navigator; widget = widget->parentWidget()) {
    navigator = qobject_cast<Navigator*>(widget);
  }
  if (!navigator) return nullptr;
  auto* page = new AgentToolTraceDetailPage(message->toolTraceSnapshot);
  QPointer<Navigator> target(navigator);
  connect(page, &AgentToolTraceDetailPage::backRequested, navigator, [target] {
    if (target) target->pop();
  });
  navigator->pushPage(page);
  return page;
}

void ChatPage::handleRealtimeCancellation(const ChatRealtimeEventEnvelope& event) {
  const std::shared_ptr<Conversation> conversation = tryResolveConversation();
  if (!conversation) return;
  if (m_cancelFeedback.consume(event, agentConversationKey(*conversation))) {
    AppToast::showWithContext(this, QStringLiteral("已取消"));
  }
}

}  // namespace tovan
