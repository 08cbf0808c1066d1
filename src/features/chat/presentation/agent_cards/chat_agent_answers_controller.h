#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "features/chat/domain/agent_interaction/guided_question_submission.h"
#include "features/chat/domain/agent_interaction/tool_approval_snapshot.h"
#include "features/chat/presentation/agent_cards/agent_task_cancel_view_model.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

class ChatPageContext;
class ChatRealtimeEventEnvelope;

// The chat page's answers to its agents: tool approvals and guided questions from their cards, the cancellation
// of running agent tasks (the composer's cancel button, its sheet and the "已取消" feedback) and the tool-call
// page of a reply.
class ChatAgentAnswersController final : public QObject {
  Q_OBJECT
 public:
  explicit ChatAgentAnswersController(ChatPageContext& page, QObject* parent = nullptr);
  ~ChatAgentAnswersController() override;

  // A tool approval answer fails when it was not sent (the card shows its own error line); a guided answer
  // reports a failed send as a toast. Without a chat store both show "聊天连接不可用，请稍后重试。" and fail, so
  // the card never takes an unsent answer for a sent one.
  QCoro::Task<void> submitToolApprovalAnswer(ToolApprovalSnapshot snapshot, QString decision);
  QCoro::Task<void> submitGuidedQuestionAnswer(GuidedQuestionSnapshot snapshot, GuidedQuestionSubmission submission);

  // The cancellable agent tasks of the open conversation (none without a chat store or ids) and the sheet that
  // lists them (opens only when there are tasks).
  AgentTaskCancelViewModel* agentTaskCancelViewModel() const { return m_cancelViewModel.get(); }
  // Follows the conversation's running tasks; the composer shows its cancel button while there are some.
  void updateAgentTaskCancellation(const Conversation& conversation);
  void openAgentTaskCancelSheet();
  // "已取消" once the server confirms a cancellation the user asked for.
  void handleRealtimeCancellation(const ChatRealtimeEventEnvelope& event);
  // Pushes the tool-call page of a reply onto the window's navigator (nothing without one); answers the page.
  QWidget* openToolTraceDetail(const std::shared_ptr<ChatMessage>& message);
  void dispose();

 private:
  ChatPageContext& m_page;
  std::unique_ptr<AgentTaskCancelViewModel> m_cancelViewModel;
  QString m_cancelKey;
  AgentTaskCancelFeedbackGate m_cancelFeedback;
  QPointer<QWidget> m_cancelComposerBound;
};

}  // namespace tovan
