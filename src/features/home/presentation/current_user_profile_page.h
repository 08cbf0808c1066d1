#pragma once

#include <QWidget>
#include <functional>

#include "features/auth/domain/user_profile.h"

namespace tovan {

// The signed-in user's own profile, read only: the identity card and the account, nickname and signature rows.
// Back runs the given callback, else pops the page from its route stack.
class CurrentUserProfilePage : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    QString label;
    QString value;
  };

  explicit CurrentUserProfilePage(const UserProfile& user, std::function<void()> onBack = {},
                                  QWidget* parent = nullptr);

  // "账号", "昵称" and "签名" with the values shown for the user.
  static QList<Row> rowsFor(const UserProfile& user);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void back();

  std::function<void()> m_onBack;
};

}  // namespace tovan
