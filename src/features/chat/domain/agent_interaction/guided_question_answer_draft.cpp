/*
 * Collects the labels chosen per question text and derives the answers from them on demand. The
 * two editing methods change only the stored selections; the reading methods walk the snapshot's
 * questions, so its order decides the output and selections for other texts are left out.
 */
#include "features/chat/domain/agent_interaction/guided_question_answer_draft.h"

#include <QSet>

namespace tovan {

namespace {

const QString kAnswerSeparator = QStringLiteral("，");

QStringList nonBlankLabels(const QStringList& labels) {
  QStringList kept;
  for (const QString& label : labels) {
    if (!label.trimmed().isEmpty()) kept.append(label);
  }
  return kept;
}

}  // namespace

void GuidedQuestionAnswerDraft::selectOption(const QString& question, const QString& label) {
  // A blank label is stored as one empty text, so answers() still lists the question while
  // isComplete() counts it as unanswered.
  m_selections.insert(question, {label.trimmed()});
}

void GuidedQuestionAnswerDraft::toggleOption(const QString& question, const QString& label) {
  const QString trimmed = label.trimmed();
  if (trimmed.isEmpty()) return;
  // Creates an empty list for a new question; answers() treats an emptied list as no selection.
  QStringList& selection = m_selections[question];
  if (!selection.removeOne(trimmed)) selection.append(trimmed);
}

QList<GuidedQuestionAnswer> GuidedQuestionAnswerDraft::answers() const {
  QList<GuidedQuestionAnswer> result;
  QSet<QString> answered;
  for (const GuidedQuestionItem& item : m_snapshot.questions) {
    const QStringList selection = m_selections.value(item.question);
    // Questions with the same text share one selection, so only the first of them yields an
    // answer.
    if (selection.isEmpty() || answered.contains(item.question)) continue;
    answered.insert(item.question);
    result.append({item.question, nonBlankLabels(selection).join(kAnswerSeparator)});
  }
  return result;
}

QString GuidedQuestionAnswerDraft::content() const {
  QStringList texts;
  for (const GuidedQuestionAnswer& answer : answers()) texts.append(answer.answer);
  return texts.join(kAnswerSeparator);
}

bool GuidedQuestionAnswerDraft::isComplete() const {
  if (m_snapshot.questions.isEmpty()) return false;
  for (const GuidedQuestionItem& item : m_snapshot.questions) {
    if (nonBlankLabels(m_selections.value(item.question)).isEmpty()) return false;
  }
  return true;
}

}  // namespace tovan
