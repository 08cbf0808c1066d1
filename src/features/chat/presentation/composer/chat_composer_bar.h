#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QPushButton;

#include "features/chat/domain/composer/mention_text_editing_controller.h"

namespace tovan {

class ChatComposerIconButton;
class ChatComposerTextField;

// The input area at the bottom of the chat screen: a multi-line field (3 to 4 lines, then it scrolls) over a
// row of buttons (attachment, emoji, translation slot, voice, send). The text lives in the shared
// MentionTextEditingController; every action is a signal. Enter sends when sendable, Shift+Enter breaks the line.
class ChatComposerBar : public QWidget {
  Q_OBJECT
 public:
  explicit ChatComposerBar(QWidget* parent = nullptr);
  ~ChatComposerBar() override;

  void setController(MentionTextEditingController* controller);
  MentionTextEditingController* controller() const { return m_controller; }
  void setHintText(const QString& hint);
  void setHasPendingAttachments(bool pending);
  void setShowCancelTask(bool show);
  // The chat page's translation control, shown in the button row; the bar takes ownership.
  void setTranslationControl(QWidget* control);

  // The trimmed text is not empty, or attachments are waiting.
  bool isSendable() const;
  ChatComposerTextField* textField() const { return m_field; }
  QPushButton* sendButton() const { return m_send; }

 Q_SIGNALS:
  void attachmentRequested();
  void emojiRequested();
  void voiceRequested();
  void sendRequested();
  void cancelTaskRequested();
  void textEdited(const QString& text);
  void fieldTapped();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onEnter(bool shift);
  void refreshSendable();
  void restyle();

  QPointer<MentionTextEditingController> m_controller;
  QMetaObject::Connection m_controllerConnection;
  ChatComposerTextField* m_field = nullptr;
  ChatComposerIconButton* m_cancel = nullptr;
  ChatComposerIconButton* m_attachment = nullptr;
  ChatComposerIconButton* m_emoji = nullptr;
  ChatComposerIconButton* m_voice = nullptr;
  QPushButton* m_send = nullptr;
  QHBoxLayout* m_buttonRow = nullptr;
  QPointer<QWidget> m_translationControl;
  QWidget* m_divider = nullptr;
  bool m_hasPendingAttachments = false;
};

}  // namespace tovan
