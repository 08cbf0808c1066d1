/*
 * Asks the user a yes-or-no question on a modal card and hands the answer to a callback. A static
 * show function looks up the overlay layer of the context widget and creates the card, whose
 * constructor opens it at once. Both buttons and a dismissal by the base class end in answer(),
 * where a flag lets only the first call through.
 */
#include "features/chat/presentation/groups/group_confirm_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/widgets/overlay_layer.h"

namespace tovan {

GroupConfirmDialog* GroupConfirmDialog::show(QWidget* context, const QString& title, const QString& text,
                                             const QString& cancelLabel, const QString& confirmLabel,
                                             AppDialogActionTone tone, std::function<void(bool)> onAnswer,
                                             const QString& key) {
  // A null context ends like a window without an overlay: no dialog is created and onAnswer is
  // dropped uncalled.
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  if (!overlay) return nullptr;
  auto* dialog = new GroupConfirmDialog(overlay, title, text, cancelLabel, confirmLabel, tone, std::move(onAnswer));
  if (!key.isEmpty()) dialog->setObjectName(key);
  return dialog;
}

GroupConfirmDialog::GroupConfirmDialog(OverlayLayer* overlay, const QString& title, const QString& text,
                                       const QString& cancelLabel, const QString& confirmLabel,
                                       AppDialogActionTone tone, std::function<void(bool)> onAnswer)
    : ModalCard({.key = QStringLiteral("groupConfirmDialog"), .cardKey = QStringLiteral("groupConfirmDialogCard")}),
      m_onAnswer(std::move(onAnswer)) {
  m_title = makeTitle(title);
  m_text = makeText(text);
  m_actions = new AppDialogActions(
      cancelLabel, confirmLabel, [this] { answer(false); }, [this] { answer(true); }, tone, card());
  column()->addWidget(m_title);
  column()->addWidget(m_text);
  column()->addSpacing(10);
  column()->addWidget(m_actions);
  open(overlay);
  // Focus starts on cancel, so a key that activates the focused button declines instead of
  // confirming.
  m_actions->cancelButton()->setFocus();
}

QString GroupConfirmDialog::titleText() const { return m_title->text(); }
QString GroupConfirmDialog::bodyText() const { return m_text->text(); }

void GroupConfirmDialog::answer(bool confirmed) {
  if (m_answered) return;
  m_answered = true;
  // The flag is already set, so a dismissed() raised by closeCard() cannot add a false after a
  // confirm. The callback moves to a local because the call below must not depend on the dialog's
  // members once the card is closed.
  std::function<void(bool)> onAnswer = std::move(m_onAnswer);
  closeCard();
  if (onAnswer) onAnswer(confirmed);
}

GroupConfirmDialog* DisbandGroupConfirmDialog::show(QWidget* context, std::function<void(bool)> onAnswer) {
  return GroupConfirmDialog::show(
      context, QStringLiteral("解散群聊"),
      QStringLiteral("解散后所有成员将无法继续发送消息、添加成员或修改群资料，此操作不可撤销。"),
      QStringLiteral("取消"), QStringLiteral("确认解散"), AppDialogActionTone::danger, std::move(onAnswer),
      QStringLiteral("disbandGroupConfirmDialog"));
}

}  // namespace tovan
