#pragma once

#include <qcoro/qcorotask.h>

#include "features/invitations/domain/models/user_invitation.h"

namespace tovan {

// Loads the signed-in user's invitation. Failures raise ApiException (or pass other errors unchanged).
class InvitationRepository {
 public:
  virtual ~InvitationRepository() = default;
  virtual QCoro::Task<UserInvitation> loadMyInvitation() = 0;
};

}  // namespace tovan
