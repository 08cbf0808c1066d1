/*
 * Turns a finished draft or a typed reply into one content text with its answers, then packs both
 * into a command envelope.
 */
#include "features/chat/domain/agent_interaction/guided_question_submission.h"

#include <QMap>

#include "features/chat/model/commands/agent_question_answer_command_payload.h"
#include "features/chat/model/commands/chat_command_envelope.h"

namespace tovan {

GuidedQuestionSubmission GuidedQuestionSubmission::fromDraft(const GuidedQuestionAnswerDraft& draft) {
  return {draft.content(), draft.answers()};
}

GuidedQuestionSubmission GuidedQuestionSubmission::fromComposerReply(const GuidedQuestionSnapshot& snapshot,
                                                                     const QString& text) {
  const QString trimmed = text.trimmed();
  // There is exactly one answer here, even for blank text, and it repeats the content.
  return {trimmed, {{snapshot.question, trimmed}}};
}

ChatCommandEnvelope GuidedQuestionSubmission::toCommand(const QString& conversationId, const QString& taskId,
                                                        const QString& clientMessageId) const {
  // The map is sorted by question text, so the order of the answers is not carried over. A
  // repeated question would keep its last answer.
  QMap<QString, QString> answerMap;
  for (const GuidedQuestionAnswer& answer : answers) answerMap.insert(answer.question, answer.answer);
  return ChatCommandEnvelope::of(
      AgentQuestionAnswerCommandPayload(conversationId, taskId, clientMessageId, content, std::move(answerMap)));
}

}  // namespace tovan
