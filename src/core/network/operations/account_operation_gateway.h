#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "core/network/operations/account_operation_envelope.h"

namespace tovan {

// Reads an operation's status again: GET "/api/v1/operations/" + id.
class AccountOperationGateway {
 public:
  virtual ~AccountOperationGateway() = default;
  virtual QCoro::Task<AccountOperationEnvelope> getAccountOperation(QString operationId) = 0;
};

}  // namespace tovan
