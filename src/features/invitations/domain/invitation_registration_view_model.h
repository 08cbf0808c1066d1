#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace tovan {

// Why the server refused a registration's invitation code.
enum class InvitationRegistrationError { missing, invalidFormat, unavailable, exhausted };

QString invitationRegistrationErrorMessage(InvitationRegistrationError error);

// The invitation code typed on the sign-in screen and the server's verdict on it.
class InvitationRegistrationViewModel : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  QString code() const { return m_code; }
  std::optional<InvitationRegistrationError> error() const { return m_error; }
  QString errorMessage() const { return m_error ? invitationRegistrationErrorMessage(*m_error) : QString(); }

  // Stores the code and drops the error; notifies when either changed.
  void updateCode(const QString& code);
  // Maps "2037" to "2040" onto an error shown under the field and answers true; any other code changes nothing.
  bool applyServerError(const QString& code);
  void clearError();

 Q_SIGNALS:
  void changed();

 private:
  QString m_code;
  std::optional<InvitationRegistrationError> m_error;
};

}  // namespace tovan
