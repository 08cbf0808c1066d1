#pragma once

#include <QList>
#include <QString>

#include "features/chat/domain/agent_interaction/guided_question_answer_draft.h"

namespace tovan {

class ChatCommandEnvelope;

// What a user sends to answer an agent's guided question.
struct GuidedQuestionSubmission {
  QString content;
  QList<GuidedQuestionAnswer> answers;

  static GuidedQuestionSubmission fromDraft(const GuidedQuestionAnswerDraft& draft);
  // A reply typed in the composer while a question without items is open: the trimmed text, answering the
  // snapshot's overall question.
  static GuidedQuestionSubmission fromComposerReply(const GuidedQuestionSnapshot& snapshot, const QString& text);

  // The sealed "agent_question.answer" command; "answers" is left out when there are none. The client message
  // id is a new UUID v4 for every answer.
  ChatCommandEnvelope toCommand(const QString& conversationId, const QString& taskId,
                                const QString& clientMessageId) const;

  friend bool operator==(const GuidedQuestionSubmission&, const GuidedQuestionSubmission&) = default;
};

}  // namespace tovan
