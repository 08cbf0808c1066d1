#pragma once

#include <QString>
#include <memory>

#include "features/invitations/data/invitation_api.h"
#include "features/invitations/domain/repositories/invitation_repository.h"

namespace tovan {

// The signed-in user's invitation from the server. The data is checked: a code of exactly six ASCII letters or
// digits, 0 <= used <= total, total >= 1 and the exhausted flag equal to used >= total; anything else is refused
// as abnormal data.
class LiveInvitationRepository final : public InvitationRepository {
 public:
  static inline const QString kAbnormalDataMessage = QStringLiteral("邀请码数据异常，请稍后重试。");
  static inline const QString kUnavailableMessage = QStringLiteral("邀请码暂不可用，请稍后重试。");

  // For the resolved server with the access token as bearer token.
  static std::shared_ptr<LiveInvitationRepository> create(QString accessToken);

  explicit LiveInvitationRepository(std::shared_ptr<InvitationApi> api) : m_api(std::move(api)) {}

  QCoro::Task<UserInvitation> loadMyInvitation() override;

  // The invitation of a successful envelope, or the ApiException it stands for.
  static UserInvitation invitationFrom(const InvitationEnvelope& envelope);

 private:
  std::shared_ptr<InvitationApi> m_api;
};

}  // namespace tovan
