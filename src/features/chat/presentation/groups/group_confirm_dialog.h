#pragma once

#include <functional>

#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/modal_card.h"

class QLabel;

namespace tovan {

// A centred confirmation card over a dimming barrier in the window's overlay layer. It answers once: true for
// the confirm button, false for cancel, Escape or a tap on the barrier.
class GroupConfirmDialog : public ModalCard {
  Q_OBJECT
 public:
  // Shows the dialog over the context's window; null when the window has no overlay layer (the answer is then
  // never given).
  static GroupConfirmDialog* show(QWidget* context, const QString& title, const QString& text,
                                  const QString& cancelLabel, const QString& confirmLabel, AppDialogActionTone tone,
                                  std::function<void(bool)> onAnswer, const QString& key = QString());

  AppDialogActions* actions() const { return m_actions; }
  QString titleText() const;
  QString bodyText() const;
  void answer(bool confirmed);

 protected:
  void dismissed() override { answer(false); }

 private:
  GroupConfirmDialog(OverlayLayer* overlay, const QString& title, const QString& text, const QString& cancelLabel,
                     const QString& confirmLabel, AppDialogActionTone tone, std::function<void(bool)> onAnswer);

  QLabel* m_title;
  QLabel* m_text;
  AppDialogActions* m_actions;
  std::function<void(bool)> m_onAnswer;
  bool m_answered = false;
};

// "解散群聊": the confirmation before a group is disbanded. It answers true for "确认解散" (danger tone), false
// otherwise.
class DisbandGroupConfirmDialog {
 public:
  static GroupConfirmDialog* show(QWidget* context, std::function<void(bool)> onAnswer);
};

}  // namespace tovan
