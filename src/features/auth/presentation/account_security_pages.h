/*
 * Declares the account security page and the two forms it opens, each a widget around an
 * AccountPage and a view model that it owns as a child. Results leave a form in two ways: through
 * the callback given to its constructor and through the value it is popped with. Private
 * coroutines carry the requests, refresh() shows the model's state and restyle() applies the
 * theme.
 */
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "features/auth/data/account_cancellation_result.h"
#include "features/auth/domain/auth_user.h"
#include "features/auth/presentation/account_security_view_models.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tovan {

class AccountPage;
class AccountPanel;
class AccountSecurityTile;
class AuthRepository;
class Clock;

using AccountCancellationCompleted = std::function<QCoro::Task<void>(AccountCancellationResult result)>;

// The error in place of the credential tiles, with a retry.
class AccountSecurityErrorPanel : public QWidget {
  Q_OBJECT
 public:
  // An empty onRetry is accepted; the button then does nothing.
  AccountSecurityErrorPanel(std::function<void()> onRetry, QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const;

 private:
  void restyle();
  AccountPanel* m_panel;
  QLabel* m_icon;
  QLabel* m_message;
  QPushButton* m_retry;
};

// The signed-in user's credentials: the password change, the bound e-mail and phone with their bind or rebind
// action, and the account cancellation. Sub-pages are pushed on the nearest route stack.
class AccountSecurityPage : public QWidget {
  Q_OBJECT
 public:
  // An empty onBack makes the back button pop the page. A null clock is passed on, and the binding
  // view model then uses the default clock.
  AccountSecurityPage(std::shared_ptr<AuthRepository> repository, std::function<void()> onPasswordSet,
                      std::function<void(AuthUser user)> onUserUpdated, std::function<void()> onBack,
                      AccountCancellationCompleted onCancellationCompleted, Clock* clock = nullptr,
                      QWidget* parent = nullptr);

  AccountSecurityViewModel* viewModel() const { return m_viewModel; }

  void openChangePassword();
  // display.bound chooses between a first binding and a rebind. Without a route stack nothing
  // opens.
  void openCredentialBinding(AccountCredentialDisplay display, CredentialBindingType type);
  void openAccountCancellation();

 private:
  // Waits for the binding page to close and reloads only if it was popped with true.
  QCoro::Task<void> pushCredentialBinding(AccountCredentialDisplay display, CredentialBindingType type);
  void refresh();

  // Must stay declared before m_viewModel, whose initializer reads it; members are initialized in
  // declaration order.
  std::shared_ptr<AuthRepository> m_repository;
  std::function<void()> m_onPasswordSet;
  std::function<void(AuthUser user)> m_onUserUpdated;
  AccountCancellationCompleted m_onCancellationCompleted;
  Clock* m_clock;
  AccountSecurityViewModel* m_viewModel;
  AccountPage* m_page;
  QWidget* m_loading;
  // This panel and m_credentials each sit in a box of their own, and refresh() shows or hides that
  // box.
  AccountSecurityErrorPanel* m_error;
  AccountPanel* m_credentials;
  AccountSecurityTile* m_email;
  AccountSecurityTile* m_phone;
};

// A new login password, typed twice. Closes with true once saved.
class ChangePasswordPage : public QWidget {
  Q_OBJECT
 public:
  ChangePasswordPage(std::shared_ptr<AuthRepository> repository, std::function<void()> onPasswordSet,
                     QWidget* parent = nullptr);

  ChangePasswordViewModel* viewModel() const { return m_viewModel; }

 private:
  QCoro::Task<void> submit();
  void refresh();
  void restyle();

  std::function<void()> m_onPasswordSet;
  ChangePasswordViewModel* m_viewModel;
  AccountPage* m_page;
  QLineEdit* m_password;
  QLineEdit* m_confirmation;
  // The field captions, kept so that restyle() can reach them.
  QList<QLabel*> m_labels;
  QLabel* m_error;
  QPushButton* m_save;
};

// Binding or replacing the e-mail or phone. Closes with true once bound.
class CredentialBindingPage : public QWidget {
  Q_OBJECT
 public:
  // rebind is fixed for the life of the page: it decides the titles, the button text and whether
  // the notice is built.
  CredentialBindingPage(std::shared_ptr<AuthRepository> repository, CredentialBindingType type, bool rebind,
                        std::function<void(AuthUser user)> onUserUpdated, Clock* clock = nullptr,
                        QWidget* parent = nullptr);
  ~CredentialBindingPage() override;

  CredentialBindingViewModel* viewModel() const { return m_viewModel; }

 private:
  QCoro::Task<void> sendCode();
  QCoro::Task<void> submit();
  void refresh();
  void restyle();

  std::function<void(AuthUser user)> m_onUserUpdated;
  // Must stay declared before m_page, which takes its title from the model in the initializer
  // list.
  CredentialBindingViewModel* m_viewModel;
  AccountPage* m_page;
  // Null unless the page is a rebind; set together with m_noticeText.
  QWidget* m_notice = nullptr;
  QLabel* m_noticeText = nullptr;
  QLineEdit* m_identifier;
  QLineEdit* m_code;
  QList<QLabel*> m_labels;
  QPushButton* m_send;
  QPushButton* m_submit;
};

}  // namespace tovan
