#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/chat/domain/agent_interaction/guided_question_answer_draft.h"
#include "features/chat/domain/agent_interaction/guided_question_submission.h"

class QPlainTextEdit;

namespace tovan {

// An agent's structured questions in place of the message bubble: option chips (single or multiple choice) or
// a text field per question, and a submit button that sends the answers through onSubmit once every question
// has one. The draft lasts while the snapshot keeps its task id and status.
class GuidedQuestionCard : public QWidget {
  Q_OBJECT
 public:
  using SubmitHandler = std::function<QCoro::Task<void>(GuidedQuestionSubmission submission)>;
  static constexpr int kMaxWidth = 360;

  GuidedQuestionCard(GuidedQuestionSnapshot snapshot, SubmitHandler onSubmit, QWidget* parent = nullptr);
  ~GuidedQuestionCard() override;

  // Another task id or status replaces the draft and the text fields; otherwise both stay.
  void setSnapshot(GuidedQuestionSnapshot snapshot);
  const GuidedQuestionSnapshot& snapshot() const { return m_snapshot; }
  const GuidedQuestionAnswerDraft& draft() const { return m_draft; }
  bool isSubmitting() const { return m_submitting; }
  bool canSubmit() const;
  bool questionsEnabled() const;
  // "提交中", "提交回答" or "已回答".
  QString buttonLabel() const;
  // The header: the overall question, or "智能体需要确认".
  QString headerText() const;

  // The chip of an option (question index, option index) and the submit button, in widget coordinates.
  QRect chipRect(int question, int option) const;
  QRect submitRect() const;
  // The text field of a question without options (null for one with options).
  QPlainTextEdit* textField(int question) const;

  void choose(int question, const QString& label);
  void typeAnswer(int question, const QString& text);
  void submit();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void contentChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct QuestionGeometry {
    QRectF header;
    QRectF question;
    QList<QRect> chips;
    QRect field;
  };
  struct Geometry {
    QRectF title;
    QList<QuestionGeometry> questions;
    QRect submit;
    int height = 0;
  };
  Geometry layoutFor(int width) const;
  void resetDraft();
  void placeFields();
  void refresh();
  QCoro::Task<void> runSubmit(GuidedQuestionSubmission submission);
  void finishSubmit();

  GuidedQuestionSnapshot m_snapshot;
  SubmitHandler m_onSubmit;
  GuidedQuestionAnswerDraft m_draft;
  // One field per question text without options (questions with the same text share it).
  QHash<QString, QPlainTextEdit*> m_fields;
  bool m_submitting = false;
};

}  // namespace tovan
