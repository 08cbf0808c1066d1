/*
 * Turns one read of the photo permission state, plus requests while it is undecided, into either a
 * usable result or an exception. ensurePhotoAccess hands both callbacks to the static check
 * coroutine, which sends its failures, including the refusal it throws itself, through
 * permissionExceptionFrom before they reach the caller.
 */
#include "features/attachments/domain/attachment_permission_coordinator.h"

namespace tovan {

QCoro::Task<AttachmentPermissionResult> AttachmentPermissionCoordinator::ensurePhotoAccess() const {
  // The callbacks are copied into the coroutine's own parameters, so a check suspended at co_await
  // does not need this object to stay alive.
  return check(m_readState, m_request);
}

QCoro::Task<AttachmentPermissionResult> AttachmentPermissionCoordinator::check(StateReader readState,
                                                                               Requester request) {
  std::exception_ptr failure;
  try {
    AttachmentPermissionStatus status = co_await readState();
    // Only notDetermined leads to another request; a denied answer ends the loop at once.
    for (int requests = 0; status == AttachmentPermissionStatus::notDetermined && requests < kMaxPermissionRequests;
         ++requests) {
      status = co_await request();
    }
    if (status == AttachmentPermissionStatus::authorized || status == AttachmentPermissionStatus::limited) {
      co_return AttachmentPermissionResult{status};
    }
    // Caught by the handler just below, then recognised by permissionExceptionFrom and thrown
    // again with the same status.
    throw AttachmentPermissionException(AttachmentPermissionScenario::chatImagePick, status);
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto mapped = permissionExceptionFrom(failure)) throw *mapped;
  std::rethrow_exception(failure);
}

std::optional<AttachmentPermissionException> AttachmentPermissionCoordinator::permissionExceptionFrom(
    const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const AttachmentPermissionException& permission) {
    return permission;
  } catch (const PlatformPermissionError& platform) {
    // Lower case lets a code such as "PERMISSION_DENIED" match. A code with none of the three
    // words falls through to nullopt, so check rethrows the original error.
    const QString code = platform.code().toLower();
    if (code.contains(QLatin1StringView("permission")) || code.contains(QLatin1StringView("denied")) ||
        code.contains(QLatin1StringView("access"))) {
      return AttachmentPermissionException(AttachmentPermissionScenario::chatImagePick,
                                           AttachmentPermissionStatus::denied, error);
    }
  } catch (const ImageGalleryAccessDeniedError&) {
    return AttachmentPermissionException(AttachmentPermissionScenario::chatImagePick,
                                         AttachmentPermissionStatus::denied, error);
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace tovan
