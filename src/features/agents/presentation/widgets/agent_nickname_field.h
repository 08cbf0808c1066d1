#pragma once

#include <QPointer>
#include <QWidget>
#include "features/agents/presentation/providers/agent_setup_view_model.h"

class QLineEdit;

namespace tovan {

class AgentNicknameInput;

// The nickname input of the add-agent flow, bound to the setup view model: every edit calls updateNickname,
// a nickname the view model replaces (a new source's default) is taken with the caret at its end, and
// "请输入智能体昵称" shows while a generation was refused for a blank nickname.
class AgentNicknameField : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kMissingText = QStringLiteral("请输入智能体昵称");

  explicit AgentNicknameField(AgentSetupViewModel* viewModel, QWidget* parent = nullptr);

  // Moves the binding to another view model (null unbinds) and syncs.
  void setViewModel(AgentSetupViewModel* viewModel);
  AgentSetupViewModel* viewModel() const { return m_viewModel; }
  QLineEdit* lineEdit() const;
  AgentNicknameInput* input() const { return m_input; }

 private:
  void sync();

  QPointer<AgentSetupViewModel> m_viewModel;
  QMetaObject::Connection m_subscription;
  AgentNicknameInput* m_input;
};

}  // namespace tovan
