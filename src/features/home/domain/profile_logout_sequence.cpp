/*
 * Runs the logout steps in order and turns a failed logout into a local end of the session; an
 * empty step is skipped.
 */
#include "features/home/domain/profile_logout_sequence.h"

#include <exception>
#include <optional>

#include "core/logging/log_categories.h"
#include "core/network/api_exception.h"

namespace tovan {
namespace {

// Outside the coroutine: a logging category's statics in a coroutine frame break unity builds.
void reportLocalEnd(const char* reason) {
  qCWarning(lcAuth) << "Logout failed after the chat cache was retained; ending the session locally:" << reason;
}

}  // namespace

QCoro::Task<void> runProfileLogout(ProfileLogoutSteps steps) {
  if (steps.retainChatCache) co_await steps.retainChatCache();
  // C++ does not allow co_await inside a catch handler, so the handlers only record the outcome
  // and the local end runs after them. The refusal is thrown last, once the session has ended.
  std::optional<ApiException> refusal;
  bool failed = false;
  try {
    if (steps.logout) co_await steps.logout();
  } catch (const ApiException& error) {
    refusal = error;
    failed = true;
  } catch (const std::exception& error) {
    reportLocalEnd(error.what());
    failed = true;
  } catch (...) {
    reportLocalEnd("unknown failure");
    failed = true;
  }
  if (failed && steps.endSessionLocally) co_await steps.endSessionLocally();
  if (refusal) throw *refusal;
}

}  // namespace tovan
