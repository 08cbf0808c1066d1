#include "features/auth/domain/auth_session_restore_coordinator.h"

#include "core/network/api_exception.h"
#include "core/network/http_transport_error.h"
#include "core/network/session_invalidation.h"

namespace tovan {
namespace {

AuthSessionRestoreResult failed(AuthSessionRestoreFailureReason reason, bool clearStored,
                                std::optional<QString> message) {
  return {std::nullopt, reason, clearStored, std::move(message)};
}

// The reason a failed call reports for its session, with the message to show. A 401 whose body holds the
// session code but no usable message maps to an exception without a code; the answer's body still names
// the reason, and its message (none when blank) replaces the generic one.
std::pair<std::optional<SessionInvalidationReason>, std::optional<QString>> sessionEnd(const ApiException& failure) {
  if (const auto reason = failure.sessionInvalidationReason()) return {reason, failure.message()};
  if (failure.code() || !failure.cause() || !failure.cause()->response()) return {std::nullopt, failure.message()};
  const HttpResponse& response = *failure.cause()->response();
  const auto code = sessionInvalidationCodeFromPayload(response.body);
  if (!code) return {std::nullopt, failure.message()};
  const auto reason = classifyHttpSessionInvalidation(*code, response.statusCode);
  if (!reason) return {std::nullopt, failure.message()};
  return {reason, sessionInvalidationMessageFromPayload(response.body)};
}

}  // namespace

QCoro::Task<AuthSessionRestoreResult> AuthSessionRestoreCoordinator::restore(
    std::optional<PersistedAuthState> stored) const {
  if (!stored) co_return failed(AuthSessionRestoreFailureReason::noCredentials, false, std::nullopt);
  const UserLoader loadUser = m_loadUser;
  std::optional<AuthSessionRestoreResult> outcome;
  try {
    const AuthUser user = co_await loadUser(stored->token);
    outcome = AuthSessionRestoreResult{stored->copyWith(std::nullopt, user.toDto()), std::nullopt, false, std::nullopt};
  } catch (const ApiException& failure) {
    const auto [reason, message] = sessionEnd(failure);
    if (reason == SessionInvalidationReason::Expired) {
      outcome = failed(AuthSessionRestoreFailureReason::expired, true, message);
    } else if (reason == SessionInvalidationReason::Replaced) {
      outcome = failed(AuthSessionRestoreFailureReason::replaced, true, message);
    } else {
      outcome = failed(AuthSessionRestoreFailureReason::unavailable, false, message);
    }
  } catch (...) {
    outcome = failed(AuthSessionRestoreFailureReason::unavailable, false, std::nullopt);
  }
  co_return *outcome;
}

}  // namespace tovan
