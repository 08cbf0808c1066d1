#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace tovan {

// The nickname being edited in the rename dialog, with the flag that shows "智能体昵称不能为空" after an empty
// submit until a visible character is typed.
class AgentNicknameEditViewModel : public QObject {
  Q_OBJECT
 public:
  static inline const QString kEmptyError = QStringLiteral("智能体昵称不能为空");

  explicit AgentNicknameEditViewModel(const QString& nickname, QObject* parent = nullptr);

  QString nickname() const { return m_nickname; }
  bool showsEmptyError() const { return m_emptyError; }

  void updateNickname(const QString& text);
  // The trimmed nickname, or none (and the error shown) when it is blank.
  std::optional<QString> submit();

 Q_SIGNALS:
  void changed();

 private:
  QString m_nickname;
  bool m_emptyError = false;
};

}  // namespace tovan
