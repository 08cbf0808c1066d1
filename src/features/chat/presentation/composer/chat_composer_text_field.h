#pragma once

#include <QPointer>
#include <QTextEdit>

#include "features/chat/domain/composer/mention_text_editing_controller.h"

namespace tovan {

class MentionTokenHighlighter;

// The composer's multi-line text field over a MentionTextEditingController: what the user types goes through
// the controller (which keeps mention tokens whole) and the field shows what the controller holds, tokens in
// the mention blue. The main Enter key is not inserted: it is reported (with Shift or without) for the bar to
// decide; the keypad's Enter, key repeats and input-method composition go to the field unchanged.
class ChatComposerTextField : public QTextEdit {
  Q_OBJECT
 public:
  static constexpr double kFontPx = 15;
  static constexpr double kLineHeight = 1.35;
  static constexpr int kPadding = 8;

  explicit ChatComposerTextField(QWidget* parent = nullptr);
  ~ChatComposerTextField() override;

  void setController(MentionTextEditingController* controller);
  MentionTextEditingController* controller() const { return m_controller; }
  bool isComposing() const { return m_composing; }

  // The height of n lines plus the padding.
  int heightForLines(int lines) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void enterPressed(bool shift);
  void tapped();
  // The text after an edit made in the field.
  void textEdited(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  void pushToController();
  void pullFromController();
  void updateHeight();
  QString documentText() const;

  QPointer<MentionTextEditingController> m_controller;
  MentionTokenHighlighter* m_highlighter = nullptr;
  QMetaObject::Connection m_controllerConnection;
  bool m_syncing = false;
  bool m_composing = false;
};

}  // namespace tovan
