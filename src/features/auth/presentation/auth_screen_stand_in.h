#pragma once

#include <qcoro/qcorotask.h>
#include <QWidget>
#include <functional>

#include "features/auth/domain/authenticated_user.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovan {

// Stand-in for the sign-in screen until the sign-in feature lands: a password form that signs in through
// its own AuthRepository and AuthController, hands the authenticated user to the root, shows a refusal's
// message, and runs the network warm-up after its first frame as the real screen will.
class AuthScreenStandIn : public QWidget {
  Q_OBJECT
 public:
  using OnAuthenticated = std::function<QCoro::Task<void>(AuthenticatedUser user, bool isNewAccount)>;

  AuthScreenStandIn(OnAuthenticated onAuthenticated, std::function<QCoro::Task<void>()> warmUp,
                    QWidget* parent = nullptr);

 private:
  void updateSubmitEnabled();
  QCoro::Task<void> submit();

  OnAuthenticated m_onAuthenticated;
  QLineEdit* m_identifier;
  QLineEdit* m_password;
  QPushButton* m_submit;
  QLabel* m_error;
  bool m_busy = false;
};

}  // namespace tovan
