/*
 * Builds a question snapshot from metadata, JSON or event fields, and writes it back as JSON. Each
 * source ends in fromEventFields, where texts are trimmed, the default status is kept and unusable
 * items are dropped, so a change to these rules belongs there. The status stays free text, and the
 * two query methods compare it exactly, including case.
 */
#include "features/chat/domain/agent_interaction/guided_question_snapshot.h"

#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"
#include "features/chat/domain/messages/chat_message_fields.h"

namespace tovan {

using chat_agent_json::text;

std::optional<GuidedQuestionSnapshot> GuidedQuestionSnapshot::fromMetadata(const std::optional<JsonObject>& metadata) {
  const std::optional<JsonObject> guided =
      chat_message_fields::mapValue(metadata, QLatin1StringView("guided_question"));
  if (!guided) return std::nullopt;
  return fromJson(*guided);
}

GuidedQuestionSnapshot GuidedQuestionSnapshot::fromJson(const JsonObject& json) {
  // There is no failure result: a map with fields missing still yields a snapshot, so callers
  // can't take its existence as proof of any question.
  return fromEventFields({.conversationId = text(json.value(QLatin1StringView("conversation_id"))),
                          .question = text(json.value(QLatin1StringView("question"))),
                          .questions = json.value(QLatin1StringView("questions")).toArray(),
                          .status = text(json.value(QLatin1StringView("status"))),
                          .taskId = text(json.value(QLatin1StringView("task_id")))});
}

GuidedQuestionSnapshot GuidedQuestionSnapshot::fromEventFields(const EventFields& fields) {
  GuidedQuestionSnapshot snapshot;
  snapshot.taskId = fields.taskId.trimmed();
  snapshot.conversationId = fields.conversationId.trimmed();
  snapshot.question = fields.question.trimmed();
  // Assigned only when not blank, so that the member's initial "waiting" survives.
  if (QString status = fields.status.trimmed(); !status.isEmpty()) snapshot.status = status;
  for (const JsonValue& element : fields.questions) {
    if (std::optional<GuidedQuestionItem> item = GuidedQuestionItem::fromJson(element)) {
      snapshot.questions.append(*item);
    }
  }
  return snapshot;
}

JsonObject GuidedQuestionSnapshot::toJson() const {
  JsonArray items;
  for (const GuidedQuestionItem& item : questions) items.append(item.toJson());
  // Writes all five keys even when their values are empty, under the names that fromJson reads.
  return {{QStringLiteral("task_id"), taskId},
          {QStringLiteral("conversation_id"), conversationId},
          {QStringLiteral("question"), question},
          {QStringLiteral("status"), status},
          {QStringLiteral("questions"), items}};
}

bool GuidedQuestionSnapshot::isAnswered() const {
  // guidedQuestionMetadata writes "guided_answered"; both spellings count as answered.
  return status == QLatin1StringView("answered") || status == QLatin1StringView("guided_answered");
}

bool GuidedQuestionSnapshot::canAnswer() const {
  // Decided by exclusion: a status not named here, such as "waiting" or one this code doesn't
  // know, leaves the question open.
  return !isAnswered() && status != QLatin1StringView("completed") && status != QLatin1StringView("failed");
}

}  // namespace tovan
