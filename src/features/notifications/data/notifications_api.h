#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "core/network/operations/account_operation_envelope.h"
#include "core/network/operations/account_operation_gateway.h"
#include "features/notifications/model/notifications_envelope.h"

namespace tovan {

class HttpClient;

// The notifications REST interface under "/api/v1/notifications", also the gateway of its account operations.
// Each call returns the answer read into its record whatever its code; callers check the code. Transport
// failures of the HTTP client reach the caller unchanged; a missing body or one that is not a JSON object
// throws FormatException, a record that does not read fails with its reader's error. Ids go into the path
// percent-encoded as one segment; an empty id, "." or ".." throws ArgumentError before anything is sent.
class NotificationsApi : public AccountOperationGateway {
 public:
  static std::shared_ptr<NotificationsApi> create(std::unique_ptr<HttpClient> client);

  // GET "/api/v1/notifications" with the queries "page" and "limit".
  virtual QCoro::Task<NotificationsEnvelope> listNotifications(int page, int limit) = 0;
  // POST "/api/v1/notifications/" + id + "/read".
  virtual QCoro::Task<NotificationsBasicResponse> markRead(QString id) = 0;
  // POST "/api/v1/notifications/read-through" with {"read_through": token}.
  virtual QCoro::Task<NotificationsBasicResponse> readThrough(ReadThroughNotificationsRequest request) = 0;
  // POST "/api/v1/notifications/read-all"; "Idempotency-Key" only when a key is given.
  virtual QCoro::Task<AccountOperationEnvelope> markAllRead(std::optional<QString> idempotencyKey) = 0;
  // DELETE "/api/v1/notifications"; "Idempotency-Key" only when a key is given.
  virtual QCoro::Task<AccountOperationEnvelope> deleteAll(std::optional<QString> idempotencyKey) = 0;
};

}  // namespace tovan
