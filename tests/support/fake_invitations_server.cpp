/*
 * Holds one invitation per account and uses it on two sides: the account route shows the owner the
 * code and its uses, and the gate installed in the auth service checks and counts the codes of new
 * registrations. The check changes nothing and the use is recorded in a separate step, so a
 * refused code does not cost a use. Both steps find the owner through ownerOf(), so they agree on
 * which account a code belongs to.
 */
#include "fake_invitations_server.h"

#include <QJsonObject>
#include <QRegularExpression>

#include "fake_backend.h"

namespace tovan::testing {
namespace {

ScriptedResponse refused(int code, const QString& message) {
  return ScriptedResponse::envelope(QJsonValue::Null, code, message);
}

}  // namespace

FakeInvitationsServer::FakeInvitationsServer(FakeBackend* backend, FakeAuthService auth, QObject* parent)
    : QObject(parent), m_auth(std::move(auth)) {
  backend->handle(
      "GET", QStringLiteral("/api/v1/account/registration-invitation"), [this](const RecordedRequest& request) {
        auto account = m_auth.signedInAccountId(request);
        // The auth service returns either an account id or a ready refusal, which is passed on
        // unchanged, so no code is issued without a sign-in.
        if (auto* refusal = std::get_if<ScriptedResponse>(&account)) return *refusal;
        const QString accountId = std::get<QString>(account);
        if (!m_invitations.contains(accountId)) {
          // The number is padded to three digits, so the first code is "NEW001": six characters,
          // as the format check below demands. It starts with 0 of 5 uses and is kept for later
          // requests.
          m_invitations.insert(accountId, {QStringLiteral("NEW%1").arg(++m_issued, 3, 10, QLatin1Char('0')), 0, 5});
        }
        const Invitation& found = m_invitations[accountId];
        return ScriptedResponse::envelope(
            QJsonObject{{QStringLiteral("code"), found.code},
                        {QStringLiteral("exhausted"), found.usedCount >= found.totalCount},
                        {QStringLiteral("total_count"), found.totalCount},
                        {QStringLiteral("used_count"), found.usedCount}});
      });
  m_auth.setRegistrationGate([this](const std::optional<QString>& code) { return checkRegistrationCode(code); },
                             [this](const QString&, const std::optional<QString>& code) { recordRegistration(code); });
}

void FakeInvitationsServer::setInvitation(const QString& accountId, Invitation invitation) {
  m_invitations.insert(accountId, std::move(invitation));
}

// Gives nothing for an account without a code and does not issue one, unlike the route.
std::optional<FakeInvitationsServer::Invitation> FakeInvitationsServer::invitation(const QString& accountId) const {
  const auto found = m_invitations.constFind(accountId);
  if (found == m_invitations.cend()) return std::nullopt;
  return *found;
}

QString FakeInvitationsServer::ownerOf(const QString& code) const {
  for (auto it = m_invitations.cbegin(); it != m_invitations.cend(); ++it) {
    // Case is ignored, so "tovan1" finds the owner of "TOVAN1".
    if (it->code.compare(code, Qt::CaseInsensitive) == 0) return it.key();
  }
  return {};
}

std::optional<ScriptedResponse> FakeInvitationsServer::checkRegistrationCode(const std::optional<QString>& code) const {
  // A missing code and one of blanks count alike as none. The order matters from here on: absence,
  // format, owner, then remaining uses, each with its own code.
  const QString trimmed = code.value_or(QString()).trimmed();
  if (trimmed.isEmpty()) return refused(2037, QStringLiteral("内测期间注册需要填写邀请码"));
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{6}$"));
  if (!pattern.match(trimmed).hasMatch()) return refused(2038, QStringLiteral("邀请码格式不正确"));
  const QString owner = ownerOf(trimmed);
  if (owner.isEmpty()) return refused(2039, QStringLiteral("邀请码不可用"));
  const Invitation& found = m_invitations[owner];
  // With a total of 5, a code used 4 times passes and one used 5 times is refused.
  if (found.usedCount >= found.totalCount) return refused(2040, QStringLiteral("邀请码已用完"));
  return std::nullopt;
}

void FakeInvitationsServer::recordRegistration(const std::optional<QString>& code) {
  // Trims as the check does, so a code accepted with surrounding blanks is also counted. An
  // unknown code changes nothing.
  const QString owner = ownerOf(code.value_or(QString()).trimmed());
  if (!owner.isEmpty()) ++m_invitations[owner].usedCount;
}

FakeInvitationsServer* seedInvitations(FakeBackend& backend, FakeAuthService auth) {
  // The backend is the parent and deletes the object; the returned pointer is for access and must
  // not be deleted by the caller.
  auto* invitations = new FakeInvitationsServer(&backend, std::move(auth), &backend);
  invitations->setInvitation(QStringLiteral("u-1001"), {QStringLiteral("TOVAN1"), 1, 5});
  invitations->setInvitation(QStringLiteral("u-1002"), {QStringLiteral("YIAN88"), 5, 5});
  return invitations;
}

}  // namespace tovan::testing
