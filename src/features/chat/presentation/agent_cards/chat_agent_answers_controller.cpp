/*
 * Sits between the agent cards and the chat repository: answers go out through coroutines, and a
 * send that fails comes back as a toast, an exception or both. Task cancellation is state kept
 * here, a view model tied to one conversation key, which updateAgentTaskCancellation builds,
 * refreshes or drops and then mirrors in the composer's button. The sheet reads whichever view
 * model is current when it opens, so an update has to come before there is anything to list. Code
 * that resumes after an await reaches the controller through its guard, since the page may have
 * gone in the meantime.
 */
#include "features/chat/presentation/agent_cards/chat_agent_answers_controller.h"

#include "core/async/await_guard.h"
#include "core/errors/state_error.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/presentation/agent_cards/agent_task_cancel_sheet.h"
#include "features/chat/presentation/agent_cards/agent_tool_trace_views.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/page/chat_page_context.h"
#include "features/chat/presentation/page/chat_page_host.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"

namespace tovan {

namespace {

const QString kAgentAnswerNoStore = QStringLiteral("聊天连接不可用，请稍后重试。");

// Blank counts as missing, so value_or at the callers picks the fallback for "  " as well as for
// an absent message; " busy " comes back as "busy".
std::optional<QString> agentAnswerText(const std::optional<QString>& value) {
  if (!value || value->trimmed().isEmpty()) return std::nullopt;
  return value->trimmed();
}

// Wraps a ready result in a task, so the cancel callback can return the same type whether or not
// the repository still exists.
QCoro::Task<AgentTaskCancelSendResult> agentCancelWithoutStore() {
  co_return AgentTaskCancelSendResult::socketUnavailable();
}

// The remote id wins once it has visible characters; until then the local id stands in. Message
// lookup, the view model and the realtime check all use this key, so a change here has to suit all
// three.
QString agentConversationKey(const Conversation& conversation) {
  const QString remote = conversation.remoteConversationId.value_or(QString()).trimmed();
  return remote.isEmpty() ? conversation.id.trimmed() : remote;
}

}  // namespace

ChatAgentAnswersController::ChatAgentAnswersController(ChatPageContext& page, QObject* parent)
    : QObject(parent), m_page(page) {}

ChatAgentAnswersController::~ChatAgentAnswersController() = default;

// m_cancelKey may stay behind: updateAgentTaskCancellation also tests for a null view model, so a
// later update builds a new one even for the same key.
void ChatAgentAnswersController::dispose() { m_cancelViewModel.reset(); }

QCoro::Task<void> ChatAgentAnswersController::submitToolApprovalAnswer(ToolApprovalSnapshot snapshot,
                                                                       QString decision) {
  // Taken before the first await. From the co_await on, members are reached through guard, because
  // this may be destroyed while the send is pending.
  AwaitGuard guard(this);
  QWidget* context = m_page.pageWidget();
  LiveChatRepository* store = m_page.pageHost()->chatRepository();
  if (!store) {
    AppToast::showWithContext(context, kAgentAnswerNoStore);
    throw StateError(kAgentAnswerNoStore);
  }
  const ChatCommandSendResult result = co_await store->answerAgentToolApproval(
      snapshot.approvalRequestId, snapshot.conversationId, decision, snapshot.taskId);
  if (result.succeeded) co_return;
  const std::optional<QString> message = agentAnswerText(result.failureMessage);
  // A closed page gets no toast, but the throw below still runs, so the awaiting caller learns of
  // the failure either way.
  if (guard && guard->m_page.isPageOpen()) {
    AppToast::showWithContext(guard->m_page.pageWidget(),
                              message.value_or(QStringLiteral("审批发送失败，请稍后重试。")));
  }
  // The text falls back from message to code to a fixed phrase. With message "  " and code "E1"
  // the exception says "E1", while the toast above shows its own fixed text.
  throw StateError(message ? *message : agentAnswerText(result.failureCode).value_or(QStringLiteral("发送失败")));
}

QCoro::Task<void> ChatAgentAnswersController::submitGuidedQuestionAnswer(GuidedQuestionSnapshot snapshot,
                                                                         GuidedQuestionSubmission submission) {
  AwaitGuard guard(this);
  LiveChatRepository* store = m_page.pageHost()->chatRepository();
  if (!store) {
    AppToast::showWithContext(m_page.pageWidget(), kAgentAnswerNoStore);
    throw StateError(kAgentAnswerNoStore);
  }
  const ChatCommandSendResult result = co_await store->answerAgentQuestion(submission.answers, submission.content,
                                                                           snapshot.conversationId, snapshot.taskId);
  // A failed send ends without an exception here, unlike a tool approval: the toast is the whole
  // report, and the awaiting caller carries on as after a success.
  if (result.succeeded || !guard || !guard->m_page.isPageOpen()) co_return;
  AppToast::showWithContext(guard->m_page.pageWidget(),
                            agentAnswerText(result.failureMessage).value_or(QStringLiteral("回复失败，请稍后重试。")));
}

void ChatAgentAnswersController::updateAgentTaskCancellation(const Conversation& conversation) {
  LiveChatRepository* store = m_page.pageHost()->chatRepository();
  const QString key = agentConversationKey(conversation);
  const QString userId = store ? store->currentUserId().trimmed() : QString();
  // Without a store, key or user there is nothing to cancel. Dropping the view model here also
  // hides the composer's button further down.
  if (!store || key.isEmpty() || userId.isEmpty()) {
    m_cancelViewModel.reset();
    m_cancelKey.clear();
  } else {
    // An unchanged key keeps the existing view model and merely refreshes it; another conversation
    // gets a new one, so no state carries over between them.
    if (!m_cancelViewModel || m_cancelKey != key) {
      // The callback may run long after this update, so it holds a QPointer and tests it at call
      // time. The lambda is no coroutine itself: it hands back a task, and its captures need not
      // outlive the call.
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
  if (auto* composer = qobject_cast<ChatComposer*>(m_page.pageComposer())) {
    composer->setShowCancelTask(m_cancelViewModel && m_cancelViewModel->hasRunningTasks());
    // Updates come repeatedly for the same composer, and a connect on each would open the sheet
    // several times per click. The QPointer turns null when the composer is destroyed, so a new
    // one at the same address is still connected. The slot looks up the view model when clicked,
    // so a change of conversation needs no new connection.
    if (m_cancelComposerBound != composer) {
      m_cancelComposerBound = composer;
      connect(composer, &ChatComposer::cancelTaskRequested, this, [this] { openAgentTaskCancelSheet(); });
    }
  }
}

void ChatAgentAnswersController::openAgentTaskCancelSheet() {
  if (!m_page.isPageOpen()) return;
  // The qualifier is needed: inside the class the bare name finds this method, which takes no
  // arguments and hides the free function.
  tovan::openAgentTaskCancelSheet(m_page.pageWidget(), m_cancelViewModel.get());
}

QWidget* ChatAgentAnswersController::openToolTraceDetail(const std::shared_ptr<ChatMessage>& message) {
  if (!m_page.isPageOpen() || !message || !message->toolTraceSnapshot) return nullptr;
  Navigator* navigator = nullptr;
  // Climbs from the page's parent and stops at the nearest Navigator, so with nested navigators
  // the innermost receives the page.
  for (QWidget* widget = m_page.pageWidget()->parentWidget(); widget && !navigator; widget = widget->parentWidget()) {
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

void ChatAgentAnswersController::handleRealtimeCancellation(const ChatRealtimeEventEnvelope& event) {
  // The local shared_ptr keeps the conversation alive for the whole call.
  const std::shared_ptr<Conversation> conversation = m_page.pageConversation();
  if (!conversation) return;
  if (m_cancelFeedback.consume(event, agentConversationKey(*conversation))) {
    AppToast::showWithContext(m_page.pageWidget(), QStringLiteral("已取消"));
  }
}

}  // namespace tovan
