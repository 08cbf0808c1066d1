#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "features/chat/domain/agent_interaction/guided_question_snapshot.h"

namespace tovan {

// One answer of a guided question: the question's text and the answer text.
struct GuidedQuestionAnswer {
  QString question;
  QString answer;

  friend bool operator==(const GuidedQuestionAnswer&, const GuidedQuestionAnswer&) = default;
};

// The labels a user chose for the questions of a snapshot, keyed by question text.
class GuidedQuestionAnswerDraft {
 public:
  explicit GuidedQuestionAnswerDraft(GuidedQuestionSnapshot snapshot) : m_snapshot(std::move(snapshot)) {}

  // Single choice and free text: the question's selection becomes exactly this label, trimmed.
  void selectOption(const QString& question, const QString& label);
  // Multiple choice: removes the trimmed label when selected, else appends it; a blank label does nothing.
  void toggleOption(const QString& question, const QString& label);

  // Per question of the snapshot, in its order, with a selection: its non-blank labels joined by "，".
  QList<GuidedQuestionAnswer> answers() const;
  // The answers' texts joined by "，".
  QString content() const;
  // There is a question, and every one has a non-blank label selected.
  bool isComplete() const;

  const GuidedQuestionSnapshot& snapshot() const { return m_snapshot; }
  QStringList selection(const QString& question) const { return m_selections.value(question); }

 private:
  GuidedQuestionSnapshot m_snapshot;
  QHash<QString, QStringList> m_selections;
};

}  // namespace tovan
