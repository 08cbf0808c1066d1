/*
 * Manages the interactive card widgets that lie over rows of a painted list, keyed by row.
 * sizeFor() makes or updates a card and measures it, place() then positions and shows it, and
 * retain() drops those whose rows are gone. An answer given in a card finds its way back through
 * m_cards to the current action, so the map decides whether a card may still act.
 */
#include "features/chat/presentation/timeline/chat_timeline_agent_cards.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <algorithm>

#include "core/errors/state_error.h"
#include "features/chat/presentation/agent_cards/guided_question_card.h"
#include "features/chat/presentation/agent_cards/tool_approval_card.h"

namespace tovan {

namespace {

// The answer of a card whose list no longer takes it: a tool approval reports a failure, a question nothing.
QCoro::Task<void> cardActionUnavailable(bool fails) {
  // Thrown inside a coroutine, the error is stored in the task and reaches whoever awaits it, not
  // the caller directly.
  if (fails) throw StateError(QStringLiteral("聊天连接不可用，请稍后重试。"));
  co_return;
}

}  // namespace

ChatTimelineAgentCards::ChatTimelineAgentCards(QWidget* host) : QObject(host), m_host(host) {}

void ChatTimelineAgentCards::setActions(ToolApprovalAnswer onDecision, GuidedQuestionAnswer onSubmit) {
  // Cards read these members when an answer is given, so new actions also apply to cards already
  // made.
  m_onDecision = std::move(onDecision);
  m_onSubmit = std::move(onSubmit);
}

std::optional<QSize> ChatTimelineAgentCards::sizeFor(const QString& itemKey, const ChatMessage& message,
                                                     MessageBubbleFacts::Content content, int maxWidth) {
  using Content = MessageBubbleFacts::Content;
  QWidget* card = m_cards.value(itemKey);
  QPointer<ChatTimelineAgentCards> self(this);
  if (content == Content::guidedQuestion && message.guidedQuestion) {
    auto* question = qobject_cast<GuidedQuestionCard*>(card);
    if (!question) {
      delete card;
      question = new GuidedQuestionCard(
          *message.guidedQuestion,
          [self, itemKey](GuidedQuestionSubmission submission) {
            // Looked up by key at answer time: a card dropped by retain() is no longer found, and
            // a live one passes its latest snapshot, not the one it was made with.
            auto* current = self ? qobject_cast<GuidedQuestionCard*>(self->m_cards.value(itemKey)) : nullptr;
            if (!current || !self->m_onSubmit) return cardActionUnavailable(false);
            return self->m_onSubmit(current->snapshot(), std::move(submission));
          },
          m_host);
      connect(question, &GuidedQuestionCard::contentChanged, this, [this, itemKey] { Q_EMIT cardChanged(itemKey); });
      card = question;
    } else {
      question->setSnapshot(*message.guidedQuestion);
    }
  } else if (content == Content::toolApproval && message.toolApproval) {
    auto* approval = qobject_cast<ToolApprovalCard*>(card);
    if (!approval) {
      delete card;
      approval = new ToolApprovalCard(
          *message.toolApproval,
          [self, itemKey](QString decision) {
            auto* current = self ? qobject_cast<ToolApprovalCard*>(self->m_cards.value(itemKey)) : nullptr;
            if (!current || !self->m_onDecision) return cardActionUnavailable(true);
            return self->m_onDecision(current->snapshot(), std::move(decision));
          },
          m_host);
      connect(approval, &ToolApprovalCard::contentChanged, this, [this, itemKey] { Q_EMIT cardChanged(itemKey); });
      card = approval;
    } else {
      approval->setSnapshot(*message.toolApproval);
    }
  } else {
    return std::nullopt;
  }
  if (!m_cards.contains(itemKey)) {
    m_cards.insert(itemKey, card);
    // Hidden until place() has a rect for it; an explicit hide() also keeps it from appearing when
    // the host is shown.
    card->hide();
  }
  // At most 360 px wide: 500 available gives 360, 280 gives 280.
  const int width = std::min(maxWidth, 360);
  return QSize(width, card->heightForWidth(width));
}

void ChatTimelineAgentCards::place(const QList<std::pair<QString, QRect>>& shown, bool hostVisible) {
  QSet<const QWidget*> placed;
  for (const auto& [itemKey, rect] : shown) {
    QWidget* card = m_cards.value(itemKey);
    if (!card) continue;
    card->setGeometry(rect);
    if (!card->isVisible() && hostVisible) card->show();
    placed.insert(card);
  }
  // Cards without a rect are only hidden, so they keep their state for when their row is placed
  // again.
  for (QWidget* card : std::as_const(m_cards)) {
    if (!placed.contains(card)) card->hide();
  }
}

void ChatTimelineAgentCards::retain(const std::function<bool(const QString&)>& inList) {
  for (auto it = m_cards.begin(); it != m_cards.end();) {
    if (inList(it.key())) {
      ++it;
    } else {
      // Deleted later because the list may change while the card is still inside one of its own
      // handlers.
      it.value()->deleteLater();
      it = m_cards.erase(it);
    }
  }
}

}  // namespace tovan
