/*
 * Turns the server's envelope into a UserInvitation or an ApiException. loadMyInvitation awaits
 * the API call and hands the envelope to invitationFrom, which accepts it only with code 0, data
 * present and consistent counts.
 */
#include "features/invitations/data/live_invitation_repository.h"

#include <QRegularExpression>

#include "core/network/api_call.h"
#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"

namespace tovan {
namespace {

// The flag must agree with the counts: 3 used of 3 with exhausted false is refused, and so is 2 of
// 3 with exhausted true.
bool isValidSummary(const InvitationSummaryDto& data) {
  static const QRegularExpression codePattern(QStringLiteral("^[A-Za-z0-9]{6}$"));
  return data.totalCount >= 1 && data.usedCount >= 0 && data.usedCount <= data.totalCount &&
         codePattern.match(data.code).hasMatch() && data.exhausted == (data.usedCount >= data.totalCount);
}

}  // namespace

std::shared_ptr<LiveInvitationRepository> LiveInvitationRepository::create(QString accessToken) {
  return std::make_shared<LiveInvitationRepository>(
      InvitationApi::overHttp(HttpClientFactory(ApiConfig::resolve()).create(std::move(accessToken))));
}

UserInvitation LiveInvitationRepository::invitationFrom(const InvitationEnvelope& envelope) {
  // Code 0 without data is no success either: it falls through to the exception below, which then
  // carries the code "0".
  if (envelope.code == 0 && envelope.data) {
    const InvitationSummaryDto& data = *envelope.data;
    if (!isValidSummary(data)) throw ApiException(kAbnormalDataMessage, std::nullopt, std::nullopt, envelope.requestId);
    return UserInvitation(data.code, static_cast<int>(data.usedCount), static_cast<int>(data.totalCount));
  }
  const QString message = envelope.message.value_or(QString());
  // The server's own message is preferred; a missing or empty one is replaced by the general text.
  throw ApiException(message.isEmpty() ? kUnavailableMessage : message, QString::number(envelope.code), std::nullopt,
                     envelope.requestId);
}

QCoro::Task<UserInvitation> LiveInvitationRepository::loadMyInvitation() {
  // The client stays alive until the call ends, even when the repository is released meanwhile.
  const std::shared_ptr<InvitationApi> api = m_api;
  QCoro::Task<InvitationEnvelope> loading = mapped(api->loadMyInvitation());
  const InvitationEnvelope envelope = co_await std::move(loading);
  // The check runs outside mapped(), so an ApiException from invitationFrom reaches the caller as
  // it was thrown.
  co_return invitationFrom(envelope);
}

}  // namespace tovan
