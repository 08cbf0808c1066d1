#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "features/auth/domain/authenticated_user.h"
#include "features/invitations/domain/invitation_registration_view_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tovan {

class AuthBrandText;

class AuthEntryViewModel;
class AuthFlowBackground;
class Clock;
class InvitationCodeField;

// The screen of a signed-out user: verification-code login (which also registers) and password login. On
// success it hands the user and the new-account flag to the root, which replaces the screen by the home.
class AuthScreen : public QWidget {
  Q_OBJECT
 public:
  using OnAuthenticated = std::function<QCoro::Task<void>(AuthenticatedUser user, bool isNewAccount)>;

  // Without an invitation view model from a scope above, the screen keeps its own.
  AuthScreen(OnAuthenticated onAuthenticated, std::function<QCoro::Task<void>()> warmUp,
             InvitationRegistrationViewModel* scopeInvitation = nullptr, Clock* clock = nullptr,
             QWidget* parent = nullptr);
  ~AuthScreen() override;

  AuthEntryViewModel* viewModel() const { return m_viewModel; }
  InvitationRegistrationViewModel* invitationViewModel() const { return m_invitation; }
  AuthFlowBackground* background() const { return m_background; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildCard();
  void refresh();
  void restyle();
  void handleNotice();
  void switchMode();
  void openPrivacyPolicy();
  QCoro::Task<void> sendCode();
  QCoro::Task<void> submit();

  OnAuthenticated m_onAuthenticated;
  AuthEntryViewModel* m_viewModel;
  QPointer<InvitationRegistrationViewModel> m_invitation;
  AuthFlowBackground* m_background;
  QScrollArea* m_scroll = nullptr;
  QWidget* m_card = nullptr;
  QLabel* m_title = nullptr;
  QLabel* m_identifierLabel = nullptr;
  QLineEdit* m_identifier = nullptr;
  QWidget* m_codeRow = nullptr;
  QLabel* m_codeLabel = nullptr;
  QLineEdit* m_code = nullptr;
  QPushButton* m_sendCode = nullptr;
  QWidget* m_passwordRow = nullptr;
  QLabel* m_passwordLabel = nullptr;
  QLineEdit* m_password = nullptr;
  InvitationCodeField* m_invitationField = nullptr;
  QWidget* m_privacyRow = nullptr;
  QCheckBox* m_privacy = nullptr;
  QPushButton* m_privacyLink = nullptr;
  QLabel* m_message = nullptr;
  QPushButton* m_primary = nullptr;
  QPushButton* m_modeSwitch = nullptr;
  QList<AuthBrandText*> m_brandTexts;
};

}  // namespace tovan
