/*
 * Keeps a text field and a view model in step: typing goes out through textEdited, and the model's
 * changed signal comes back through sync(). QLineEdit emits textEdited for user edits but not for
 * setText, so writing the model's value back does not loop.
 */
#include "features/agents/presentation/widgets/agent_nickname_field.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "features/agents/presentation/providers/agent_setup_view_model.h"
#include "features/agents/presentation/widgets/agent_nickname_input.h"

namespace tovan {

AgentNicknameField::AgentNicknameField(AgentSetupViewModel* viewModel, QWidget* parent)
    : QWidget(parent), m_input(new AgentNicknameInput(this)) {
  setObjectName(QStringLiteral("agentNicknameField"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_input);
  connect(m_input->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    if (m_viewModel) m_viewModel->updateNickname(text);
  });
  setViewModel(viewModel);
}

QLineEdit* AgentNicknameField::lineEdit() const { return m_input->lineEdit(); }

void AgentNicknameField::setViewModel(AgentSetupViewModel* viewModel) {
  if (m_viewModel != viewModel) {
    // The old model's signal has to go first, or it would go on triggering sync() for a model no
    // longer bound.
    disconnect(m_subscription);
    m_viewModel = viewModel;
    if (viewModel) m_subscription = connect(viewModel, &AgentSetupViewModel::changed, this, [this] { sync(); });
  }
  sync();
}

void AgentNicknameField::sync() {
  QLineEdit* edit = m_input->lineEdit();
  const QString nickname = m_viewModel ? m_viewModel->nickname() : QString();
  // Unequal text only: rewriting the same text on each keystroke would throw the caret to the end.
  if (edit->text() != nickname) {
    edit->setText(nickname);
    edit->setCursorPosition(int(edit->text().size()));
  }
  m_input->setErrorText(m_viewModel && m_viewModel->isNicknameMissing() ? kMissingText : QString());
}

}  // namespace tovan
