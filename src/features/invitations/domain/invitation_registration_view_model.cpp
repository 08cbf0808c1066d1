/*
 * Holds a typed code together with at most one error about it and emits changed() when the pair
 * changes. Typing replaces the code and drops the error, while applyServerError() sets an error
 * from a numeric string and leaves the code alone.
 */
#include "features/invitations/domain/invitation_registration_view_model.h"

namespace tovan {

QString invitationRegistrationErrorMessage(InvitationRegistrationError error) {
  switch (error) {
    case InvitationRegistrationError::missing: return QStringLiteral("内测期间注册需要填写邀请码");
    case InvitationRegistrationError::invalidFormat: return QStringLiteral("邀请码格式不正确");
    case InvitationRegistrationError::unavailable: return QStringLiteral("邀请码不可用");
    case InvitationRegistrationError::exhausted: return QStringLiteral("邀请码已用完");
  }
  return {};
}

void InvitationRegistrationViewModel::updateCode(const QString& code) {
  // Compared before the assignments below, which would hide the difference. Retyping the same code
  // still notifies if an error was showing.
  const bool changedAny = code != m_code || m_error.has_value();
  m_code = code;
  m_error.reset();
  if (changedAny) Q_EMIT changed();
}

bool InvitationRegistrationViewModel::applyServerError(const QString& code) {
  std::optional<InvitationRegistrationError> error;
  const QString trimmed = code.trimmed();
  if (trimmed == QStringLiteral("2037")) error = InvitationRegistrationError::missing;
  if (trimmed == QStringLiteral("2038")) error = InvitationRegistrationError::invalidFormat;
  if (trimmed == QStringLiteral("2039")) error = InvitationRegistrationError::unavailable;
  if (trimmed == QStringLiteral("2040")) error = InvitationRegistrationError::exhausted;
  // An unknown code leaves an earlier error in place and tells the caller to handle it.
  if (!error) return false;
  // A repeated error still answers true, but without a second signal.
  if (m_error != error) {
    m_error = error;
    Q_EMIT changed();
  }
  return true;
}

void InvitationRegistrationViewModel::clearError() {
  if (!m_error) return;
  m_error.reset();
  Q_EMIT changed();
}

}  // namespace tovan
