#pragma once

#include <qcoro/qcorotask.h>
#include <exception>
#include <functional>
#include <optional>

#include "features/attachments/domain/attachment_permission.h"

namespace tovan {

// Checks the photo library's permission before chat images are picked, asking for it when not yet decided.
class AttachmentPermissionCoordinator {
 public:
  // Reads the current state, or asks the platform for read-write access to images and answers the new state.
  using StateReader = std::function<QCoro::Task<AttachmentPermissionStatus>()>;
  using Requester = std::function<QCoro::Task<AttachmentPermissionStatus>()>;

  // Requests made while the answer stays "not determined"; after them the check fails with that status.
  static constexpr int kMaxPermissionRequests = 3;

  AttachmentPermissionCoordinator(StateReader readState, Requester request)
      : m_readState(std::move(readState)), m_request(std::move(request)) {}

  // authorized or limited; otherwise AttachmentPermissionException (chatImagePick, the status). Errors of the
  // platform that mean a refusal become that exception too.
  QCoro::Task<AttachmentPermissionResult> ensurePhotoAccess() const;

  // The permission exception an error stands for, or none.
  static std::optional<AttachmentPermissionException> permissionExceptionFrom(const std::exception_ptr& error);

 private:
  static QCoro::Task<AttachmentPermissionResult> check(StateReader readState, Requester request);

  StateReader m_readState;
  Requester m_request;
};

}  // namespace tovan
