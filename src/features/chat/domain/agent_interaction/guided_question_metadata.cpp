/*
 * Folds a task update into the question map that the placeholder already holds. It starts from the
 * stored map and overwrites what the update supplies, so a partial update keeps the earlier
 * values. The last step depends on whether the update reports the answer.
 */
#include "features/chat/domain/agent_interaction/guided_question_metadata.h"

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"

namespace tovan {

using chat_message_fields::nonBlankTrimmed;

namespace {

const QLatin1StringView kQuestions("questions");

// A missing or blank value leaves the stored entry as it is instead of erasing it.
void putNonBlankQuestionField(JsonObject& map, QLatin1StringView key, const std::optional<QString>& value) {
  if (std::optional<QString> trimmed = nonBlankTrimmed(value)) map.insert(QString(key), *trimmed);
}

}  // namespace

std::optional<JsonObject> guidedQuestionMetadata(const AgentTaskUpdatedEventData* payload,
                                                 const std::optional<JsonObject>& metadata, const QString& status,
                                                 const QString& taskId) {
  // Without a payload the type is empty, so answered implies a payload; the unguarded reads at the
  // end rely on this.
  const QString type = payload && payload->type ? payload->type->trimmed() : QString();
  const bool answered = type == QLatin1StringView("guided_answered");
  JsonObject question =
      chat_message_fields::mapValue(metadata, QLatin1StringView("guided_question")).value_or(JsonObject());
  if (!answered && type != QLatin1StringView("guided_question") && question.isEmpty()) return std::nullopt;

  question.insert(QStringLiteral("task_id"), taskId);
  if (payload) {
    putNonBlankQuestionField(question, QLatin1StringView("conversation_id"), payload->conversationId);
    putNonBlankQuestionField(question, QLatin1StringView("question"), payload->question);
  }
  // A non-empty list replaces the stored one as a whole, without merging items. Otherwise the
  // stored list stays, or an empty array is put in so that the key is present.
  if (payload && !payload->questions.isEmpty()) {
    JsonArray questions;
    questions.reserve(payload->questions.size());
    for (const JsonObject& item : payload->questions) questions.append(item);
    question.insert(QString(kQuestions), questions);
  } else if (!question.contains(kQuestions)) {
    question.insert(QString(kQuestions), JsonArray());
  }

  if (!answered) {
    putNonBlankQuestionField(question, QLatin1StringView("status"), status);
    return question;
  }
  question.insert(QStringLiteral("status"), QStringLiteral("guided_answered"));
  putNonBlankQuestionField(question, QLatin1StringView("answer_message_id"), payload->answerMessageId);
  putNonBlankQuestionField(question, QLatin1StringView("answer_client_message_id"), payload->answerClientMessageId);
  return question;
}

}  // namespace tovan
