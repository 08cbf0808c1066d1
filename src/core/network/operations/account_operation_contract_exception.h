#pragma once

#include "core/errors/format_exception.h"

namespace tovan {

// The server or the journal broke the account-operation contract. A format error: it always reaches the caller
// and never becomes an outcome.
class AccountOperationContractException : public FormatException {
 public:
  using FormatException::FormatException;
};

}  // namespace tovan
