/*
 * Edits an agent's nickname in a modal card and returns the result through a one-shot answer that
 * the calling coroutine awaits. Typing goes to the view model, whose change signal updates the
 * error text; saving closes the card only with an accepted nickname, and every other end yields
 * none.
 */
#include "features/agents/presentation/widgets/agent_nickname_edit_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/agents/presentation/providers/agent_nickname_edit_view_model.h"
#include "features/agents/presentation/widgets/agent_nickname_input.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/overlay_layer.h"

namespace tovan {

AgentNicknameEditDialog::AgentNicknameEditDialog(OverlayLayer* overlay, const QString& nickname,
                                                 OneShot<std::optional<QString>> answer)
    : ModalCard({.key = QStringLiteral("agentNicknameEditDialog"),
                 .cardKey = QStringLiteral("agentNicknameEditDialog-card"),
                 .minWidth = 260,
                 .maxWidth = 400,
                 .spacing = 14,
                 .tint = ModalBarrierTint::shadow}),
      m_answer(std::move(answer)),
      m_viewModel(new AgentNicknameEditViewModel(nickname, this)) {
  QLabel* title = makeTitle(QStringLiteral("修改智能体昵称"));
  m_input = new AgentNicknameInput(card());
  // Filled before textChanged is connected, so the initial text does not count as an edit.
  m_input->lineEdit()->setText(m_viewModel->nickname());
  auto* actions = new AppDialogActions(
      QStringLiteral("取消"), QStringLiteral("保存"), [this] { cancel(); }, [this] { submit(); },
      AppDialogActionTone::primary, card());
  actions->cancelButton()->setObjectName(QStringLiteral("agentNicknameEditDialog-cancel"));
  actions->confirmButton()->setObjectName(QStringLiteral("agentNicknameEditDialog-save"));
  column()->addWidget(title);
  column()->addWidget(m_input);
  column()->addWidget(actions);
  connect(m_input->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& text) { m_viewModel->updateNickname(text); });
  connect(m_input->lineEdit(), &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(m_viewModel, &AgentNicknameEditViewModel::changed, this, [this] { syncFromViewModel(); });
  open(overlay);
  // Focus comes after open(), once the card is in the overlay; with all text selected, typing
  // replaces the old nickname.
  m_input->lineEdit()->setFocus();
  m_input->lineEdit()->selectAll();
}

// Answers none however the dialog ends, so the awaiting coroutine cannot hang. After finish() the
// answer was already given.
AgentNicknameEditDialog::~AgentNicknameEditDialog() { m_answer.complete(std::nullopt); }

void AgentNicknameEditDialog::submit() {
  if (m_closed) return;
  const std::optional<QString> nickname = m_viewModel->submit();
  // None means the view model refused the text; the card stays open for another try.
  if (!nickname) {
    AppToast::showWithContext(this, AgentNicknameEditViewModel::kEmptyError);
    m_input->lineEdit()->setFocus();
    return;
  }
  finish(nickname);
}

void AgentNicknameEditDialog::finish(std::optional<QString> nickname) {
  if (m_closed) return;
  // Set before the answer goes out, so a repeated Enter or click is ignored.
  m_closed = true;
  m_answer.complete(std::move(nickname));
  closeCard();
}

void AgentNicknameEditDialog::syncFromViewModel() {
  m_input->setErrorText(m_viewModel->showsEmptyError() ? AgentNicknameEditViewModel::kEmptyError : QString());
  // The error text can change the input's height, so the card is laid out again.
  layoutCard();
}

QCoro::Task<std::optional<QString>> showAgentNicknameEditDialog(QWidget* context, QString nickname) {
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  // Without an overlay the caller gets none, the same as after a cancel.
  if (!overlay) co_return std::nullopt;
  const OneShot<std::optional<QString>> answer;
  // The dialog gets a copy of the answer that shares its state with the one awaited below.
  new AgentNicknameEditDialog(overlay, nickname, answer);
  std::optional<QString> result = co_await answer.wait();
  co_return result;
}

}  // namespace tovan
