#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "fake_backend.h"

namespace tovan::testing {

class FakeBackend;

// An account the fake authentication routes know.
struct FakeAuthAccount {
  QString id;
  QString displayName;
  std::optional<QString> nickname;
  std::optional<QString> email;
  std::optional<QString> phone;
  std::optional<QString> avatarUrl;
  QString password;
  QString presence = QStringLiteral("online");
  QDateTime createdAt = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);

  // The user as the server sends it.
  QJsonObject userJson() const;
};

// A cancellation the account routes accepted.
struct FakeAccountCancellation {
  QString accountId;
  QDateTime requestedAt;
  QDateTime finalizeAt;
};

// The authentication routes of the fake backend over a list of accounts and the tokens it issued:
// "/api/v1/auth/me", the password and code logins (bodies must arrive sealed), verification codes, logout,
// the profile edit (PATCH "/api/v1/users/me/profile": nickname and avatar address, the address http(s) or empty),
// and the account routes of a signed-in user: its credentials (read, bind with a code, 246810), the
// password change and the account cancellation (code requests and the submission, refused with HTTP 422 for a
// wrong code; it ends the account's sessions). Every account-route body but the credential read must arrive sealed.
// A new login of an account on a platform replaces that account's earlier token on the platform,
// which the server then answers with 401 and code 1403; a token signed out or never issued gets 401 and
// code 1402. Routes scripted on the backend later take precedence. The service is a handle: the routes
// keep its state alive.
class FakeAuthService {
 public:
  // The code every verification accepts.
  static QString verificationCode() { return QStringLiteral("246810"); }

  explicit FakeAuthService(FakeBackend& backend);

  void addAccount(const FakeAuthAccount& account);
  // A token for the account as a login on the platform would issue it.
  QString issueToken(const QString& accountId, const QString& platform = QStringLiteral("windows"));
  bool isActive(const QString& token) const;
  // Identifiers the verification-code route was asked to send a code to.
  QStringList verificationCodeRecipients() const;
  QList<FakeAccountCancellation> cancellations() const;
  // The account as it stands now (after bindings and password changes).
  std::optional<FakeAuthAccount> account(const QString& id) const;
  // The account id of the request's active bearer token, or the 401 answer the server gives without one.
  std::variant<QString, ScriptedResponse> signedInAccountId(const RecordedRequest& request) const;

  // Asked before the code login creates an account, with the invitation code sent (none when absent): a refusal
  // stops the registration. Without a gate every registration is let in.
  using RegistrationGate = std::function<std::optional<ScriptedResponse>(const std::optional<QString>& code)>;
  // Told after the code login created an account.
  using RegistrationHook = std::function<void(const QString& accountId, const std::optional<QString>& code)>;
  void setRegistrationGate(RegistrationGate gate, RegistrationHook onRegistered = {});

 private:
  void installAccountRoutes(FakeBackend& backend);

  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace tovan::testing
