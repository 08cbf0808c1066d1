#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

#include "fake_auth_service.h"

namespace tovan::testing {

class FakeBackend;

// The registration invitations of the fake backend: every account's own code with its uses
// (GET "/api/v1/account/registration-invitation"), and the check of the code a new account registers with
// (2037 none, 2038 not six letters or digits, 2039 unknown, 2040 used up; a registration uses the code once).
// An account without a seeded code gets one on its first request.
class FakeInvitationsServer : public QObject {
 public:
  struct Invitation {
    QString code;
    int usedCount = 0;
    int totalCount = 5;
  };

  FakeInvitationsServer(FakeBackend* backend, FakeAuthService auth, QObject* parent = nullptr);

  void setInvitation(const QString& accountId, Invitation invitation);
  std::optional<Invitation> invitation(const QString& accountId) const;
  // Refuses the registration, or none when the code may be used.
  std::optional<ScriptedResponse> checkRegistrationCode(const std::optional<QString>& code) const;
  void recordRegistration(const std::optional<QString>& code);

 private:
  QString ownerOf(const QString& code) const;

  FakeAuthService m_auth;
  QHash<QString, Invitation> m_invitations;
  int m_issued = 0;
};

// The demo accounts' codes: 林小满 has TOVAN1, used 1 of 5 times; 周以安 has YIAN88, used up (5 of 5).
FakeInvitationsServer* seedInvitations(FakeBackend& backend, FakeAuthService auth);

}  // namespace tovan::testing
