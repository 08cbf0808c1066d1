#include "app/src/home/home_screen_state.h"

#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "features/auth/data/auth_repository.h"

namespace tovan {

QCoro::Task<AuthUser> HomeScreenState::updateCurrentUserProfile(int avatarIndex, QString avatarUrl, QString nickname,
                                                                QString signature) {
  const QString requestedUrl = avatarUrl.trimmed();
  const std::shared_ptr<AuthRepository> repository = resolveAuthRepository();
  const AwaitGuard self(this);
  const AuthUser answer = co_await repository->updateProfile(requestedUrl, nickname);
  if (!self) co_return answer;
  refresh([&] {
    const QString answeredNickname = answer.nickname.value_or(QString()).trimmed();
    m_user.name = answeredNickname.isEmpty() ? answer.displayName : answeredNickname;
    m_user.displayName = answer.displayName;
    m_user.avatarUrl = answer.avatarUrl ? *answer.avatarUrl : requestedUrl;
    m_user.signature = signature;
    m_user.avatarIndex = avatarIndex;
    syncContactsWithUser();
  });
  co_return answer;
}

int HomeScreenState::unreadNoticeCount() const { return m_serverState->unreadNoticeCount(); }

QString HomeScreenState::nextConversationIdOrEmpty() const {
  const ConversationListProjection::Rows& rows = conversations();
  return rows.isEmpty() ? QString() : rows.first()->id;
}

}  // namespace tovan
