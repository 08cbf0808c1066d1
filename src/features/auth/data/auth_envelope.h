#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "features/auth/data/account_cancellation_code_data.h"
#include "features/auth/data/account_cancellation_result.h"
#include "features/auth/data/credential_state_dto.h"
#include "features/auth/data/session_dto.h"
#include "features/auth/data/user_dto.h"

namespace tovan {

// The answer of an authentication endpoint: {"code", "data", "message", "request_id"}. "code" is required and
// any number is accepted (truncated); "data", when present and not null, is an object read as Data.
template <typename Data>
struct AuthEnvelope {
  int code = 0;
  std::optional<Data> data;
  std::optional<QString> message;
  std::optional<QString> requestId;

  // Throws TypeError for a missing or non-numeric "code" or data of the wrong type (FormatException for an
  // unreadable time in the data).
  static AuthEnvelope fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

using UserEnvelope = AuthEnvelope<UserDto>;
using SessionEnvelope = AuthEnvelope<SessionDto>;
using CredentialStateEnvelope = AuthEnvelope<CredentialStateDto>;
using AccountCancellationCodeEnvelope = AuthEnvelope<AccountCancellationCodeData>;
using AccountCancellationEnvelope = AuthEnvelope<AccountCancellationResult>;
// The data object is kept as it came.
using BasicResponse = AuthEnvelope<QJsonObject>;

extern template struct AuthEnvelope<UserDto>;
extern template struct AuthEnvelope<SessionDto>;
extern template struct AuthEnvelope<CredentialStateDto>;
extern template struct AuthEnvelope<AccountCancellationCodeData>;
extern template struct AuthEnvelope<AccountCancellationResult>;
extern template struct AuthEnvelope<QJsonObject>;

}  // namespace tovan
