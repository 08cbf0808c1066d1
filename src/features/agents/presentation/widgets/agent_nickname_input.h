#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace tovan {

// The outlined nickname input of the agent forms: the label "智能体昵称" above a one-line field with the hint
// "例如：编程助手、DM 自动回复", at most 40 characters (more are refused), and below it an error text on the left
// and the character counter on the right.
class AgentNicknameInput : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxLength = 40;

  explicit AgentNicknameInput(QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return m_edit; }
  // Empty hides the error.
  void setErrorText(const QString& text);
  QString errorText() const;

 private:
  void restyle();
  void updateCounter();

  QLabel* m_label;
  QLineEdit* m_edit;
  QLabel* m_error;
  QLabel* m_counter;
};

}  // namespace tovan
