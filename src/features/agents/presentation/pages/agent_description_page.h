#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;

namespace tovan {

class AgentDescriptionViewModel;
class AgentFilledActionButton;
class CharacterLimitedTextEdit;

// The agent description page, pushed on the route stack: an editor with a length limit and a save button when
// the user may edit, else the description as selectable text. It owns the view model it is given. After the
// first successful save it tells the saved callback once (it stays open). Escape or back leaves.
class AgentDescriptionPage : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kEmptyDescription = QStringLiteral("暂未填写 Agent 简介");
  static inline const QString kHint = QStringLiteral("介绍这个 Agent 的主要用途");

  AgentDescriptionPage(AgentDescriptionViewModel* viewModel, std::function<void(QString)> onSaved = {},
                       QWidget* parent = nullptr);
  ~AgentDescriptionPage() override;

  AgentDescriptionViewModel* viewModel() const { return m_viewModel; }
  CharacterLimitedTextEdit* field() const { return m_field; }
  AgentFilledActionButton* saveButton() const { return m_save; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void handleChange();
  void leave();

  QPointer<AgentDescriptionViewModel> m_viewModel;
  std::function<void(QString)> m_onSaved;
  bool m_toldSaved = false;
  CharacterLimitedTextEdit* m_field = nullptr;
  QLabel* m_readOnlyText = nullptr;
  QLabel* m_error = nullptr;
  AgentFilledActionButton* m_save = nullptr;
};

}  // namespace tovan
