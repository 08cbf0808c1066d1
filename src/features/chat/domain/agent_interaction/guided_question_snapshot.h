#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/domain/agent_interaction/guided_question_item.h"

namespace tovan {

// The questions an agent asked in a task: the "guided_question" map of its placeholder. Texts trimmed.
class GuidedQuestionSnapshot {
 public:
  QString taskId;
  QString conversationId;
  QString question;  // the overall question
  QString status = QStringLiteral("waiting");
  QList<GuidedQuestionItem> questions;

  struct EventFields {
    QString conversationId;
    QString question;
    JsonArray questions;
    QString status;
    QString taskId;
  };

  // The metadata's "guided_question" map; none when it is not a map.
  static std::optional<GuidedQuestionSnapshot> fromMetadata(const std::optional<JsonObject>& metadata);
  static GuidedQuestionSnapshot fromJson(const JsonObject& json);
  // Items without a question are dropped; a blank status reads as "waiting".
  static GuidedQuestionSnapshot fromEventFields(const EventFields& fields);
  // "task_id", "conversation_id", "question", "status", "questions".
  JsonObject toJson() const;

  // "answered" or "guided_answered".
  bool isAnswered() const;
  // Not answered, and the task did not complete or fail.
  bool canAnswer() const;

  friend bool operator==(const GuidedQuestionSnapshot&, const GuidedQuestionSnapshot&) = default;
};

}  // namespace tovan
