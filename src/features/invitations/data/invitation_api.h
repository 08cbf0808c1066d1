#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "features/invitations/data/models/invitation_models.h"

namespace tovan {

class HttpClient;

// The REST client of the registration invitation.
class InvitationApi {
 public:
  virtual ~InvitationApi() = default;

  // Over the HTTP client; an own base address that is blank is left out, a relative one is resolved against the
  // client's.
  static std::shared_ptr<InvitationApi> overHttp(std::unique_ptr<HttpClient> client,
                                                 std::optional<QString> baseUrl = std::nullopt);

  // GET "/api/v1/account/registration-invitation"; the JSON object body read as an envelope (FormatException
  // for anything else). Transport failures reach the caller unchanged.
  virtual QCoro::Task<InvitationEnvelope> loadMyInvitation() = 0;
};

// The base address a request of the invitation client goes to.
QString invitationRequestBaseUrl(const QString& clientBaseUrl, const std::optional<QString>& ownBaseUrl);

}  // namespace tovan
