#pragma once

#include <QWidget>
#include <functional>

#include "features/auth/data/account_cancellation_result.h"

class QPushButton;

namespace tovan {

// Stand-in for the page shown after an account cancellation was submitted, until the account pages land: it
// shows the result and goes back to signing in through onReturnToLogin, as the real page will.
class AccountCancellationSuccessPageStandIn : public QWidget {
  Q_OBJECT
 public:
  AccountCancellationSuccessPageStandIn(AccountCancellationResult result, std::function<void()> onReturnToLogin,
                                        QWidget* parent = nullptr);

  const AccountCancellationResult& result() const { return m_result; }

 private:
  AccountCancellationResult m_result;
  std::function<void()> m_onReturnToLogin;
  QPushButton* m_returnButton;
};

}  // namespace tovan
