#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "features/chat/domain/agent_interaction/guided_question_submission.h"
#include "features/chat/domain/agent_interaction/tool_approval_snapshot.h"
#include "features/chat/presentation/timeline/message_bubble_facts.h"

class QWidget;

namespace tovan {

// The agent cards of a message list: one guided question or tool approval card per row key, a widget over its
// row on the host (the list's viewport). A card is made when its row first asks for its size, updated from the
// row's message after that, and kept with its state until its row leaves the list.
class ChatTimelineAgentCards : public QObject {
  Q_OBJECT
 public:
  // A tool approval decision (fails when not sent) and the answers to a guided question.
  using ToolApprovalAnswer = std::function<QCoro::Task<void>(ToolApprovalSnapshot, QString)>;
  using GuidedQuestionAnswer = std::function<QCoro::Task<void>(GuidedQuestionSnapshot, GuidedQuestionSubmission)>;

  explicit ChatTimelineAgentCards(QWidget* host);

  void setActions(ToolApprovalAnswer onDecision, GuidedQuestionAnswer onSubmit);
  QWidget* card(const QString& itemKey) const { return m_cards.value(itemKey); }
  bool isEmpty() const { return m_cards.isEmpty(); }
  // The size of the row's card for the content (made or updated from the message first); none when the content
  // has no card.
  std::optional<QSize> sizeFor(const QString& itemKey, const ChatMessage& message, MessageBubbleFacts::Content content,
                               int maxWidth);
  // Shows the given cards at their rects (when the host shows) and hides the others.
  void place(const QList<std::pair<QString, QRect>>& shown, bool hostVisible);
  // The cards of rows that left the list go with them.
  void retain(const std::function<bool(const QString&)>& inList);

 Q_SIGNALS:
  // A card's content (and so its height) changed.
  void cardChanged(const QString& itemKey);

 private:
  QWidget* m_host;
  ToolApprovalAnswer m_onDecision;
  GuidedQuestionAnswer m_onSubmit;
  QHash<QString, QWidget*> m_cards;
};

}  // namespace tovan
