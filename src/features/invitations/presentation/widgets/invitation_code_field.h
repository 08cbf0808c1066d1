#pragma once

#include <QPointer>
#include <QWidget>

#include "features/invitations/domain/invitation_registration_view_model.h"

class QLabel;
class QLineEdit;

namespace tovan {

// The sign-in screen's invitation input: label, the code (at most 32 characters), the server's verdict in the
// error colour and a helper line. Edits go to the view model; the shown text follows it.
class InvitationCodeField : public QWidget {
  Q_OBJECT
 public:
  InvitationCodeField(InvitationRegistrationViewModel* viewModel, QWidget* parent = nullptr);

  QLineEdit* input() const { return m_input; }
  QLabel* errorLabel() const { return m_error; }
  void setInputStyleSheet(const QString& styleSheet);

 private:
  void refresh();
  void restyle();

  QPointer<InvitationRegistrationViewModel> m_viewModel;
  QLabel* m_label;
  QLineEdit* m_input;
  QLabel* m_error;
  QLabel* m_helper;
};

}  // namespace tovan
