#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "features/auth/data/auth_repository.h"
#include "features/auth/domain/authenticated_user.h"

namespace tovan {

// The sign-in screen's facade over the repository; it turns a login into the user handed to the root.
class AuthController {
 public:
  explicit AuthController(std::shared_ptr<AuthRepository> repository) : m_repository(std::move(repository)) {}

  QCoro::Task<AuthSession> loginByCode(QString identifier, AuthCodeChannel channel, QString code,
                                       std::optional<QString> invitationCode = std::nullopt);
  QCoro::Task<AuthSession> loginByPassword(QString identifier, QString password);
  QCoro::Task<SendEmailCodeResult> sendVerificationCode(AuthCodeChannel channel, QString identifier);

  // The avatar follows the e-mail (else the phone, else ""); the signature greets a new account.
  static AuthenticatedUser authenticatedUserFromSession(const AuthSession& session, bool isNewAccount);
  // One of the six built-in avatars, the same for the same text on every run and platform.
  static int avatarIndexFor(const QString& text);

 private:
  std::shared_ptr<AuthRepository> m_repository;
};

}  // namespace tovan
