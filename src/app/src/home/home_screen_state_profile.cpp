// The home's current-user updates: the profile editor's save and its uploads.
#include "app/src/home/home_screen_state.h"

#include "core/async/await_guard.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "features/auth/data/auth_repository.h"
#include "features/uploads/data/uploads_api.h"
#include "features/uploads/data/uploads_repository.h"

namespace tovan {

// Creates the uploads repository on first use, with the upload timeouts, and saves edits of the
// current user's profile. The save waits for the server, then copies the result into the home's
// user and syncs the contacts within one refresh.
std::shared_ptr<UploadsRepository> HomeScreenState::resolveUploadsRepository() {
  if (!m_uploadsRepository) {
    auto client = HttpClientFactory(ApiConfig::resolve(m_services.baseUrl))
                      .create(m_inputs.accessToken, HttpTimeoutConfig::uploads());
    m_uploadsRepository = std::make_shared<UploadsRepository>(UploadsApi::create(std::move(client)));
  }
  return m_uploadsRepository;
}

QCoro::Task<AuthUser> HomeScreenState::updateCurrentUserProfile(int avatarIndex, QString avatarUrl, QString nickname,
                                                                QString signature) {
  const QString url = avatarUrl.trimmed();
  const std::shared_ptr<AuthRepository> auth = resolveAuthRepository();
  const AwaitGuard<HomeScreenState> guard(this);
  const AuthUser remote = co_await auth->updateProfile(url, nickname);
  // The server has already accepted the change, so the caller still gets the result when the home
  // is gone.
  if (!guard) co_return remote;
  guard->refresh([&] {
    UserProfile& user = guard->m_user;
    const QString remoteNickname = remote.nickname.value_or(QString()).trimmed();
    // A blank nickname from the server falls back to its display name.
    user.name = remoteNickname.isEmpty() ? remote.displayName : remoteNickname;
    user.displayName = remote.displayName;
    // The submitted address stands in when the server returns no avatar. Signature and avatar
    // index are taken from the arguments, as the request above does not carry them.
    user.avatarUrl = remote.avatarUrl ? *remote.avatarUrl : url;
    user.signature = signature;
    user.avatarIndex = avatarIndex;
    guard->syncContactsWithUser();
  });
  co_return remote;
}

}  // namespace tovan
