/*
 * Builds the profile edit page from the home's current user and gives it a save routine. The
 * routine sends the edited fields through the home, then passes the updated user and the server's
 * answer to the persist callback, if one is set.
 */
#include "app/src/home/home_profile_edit_route.h"

#include <QPointer>

#include "app/src/home/home_screen_state.h"
#include "core/errors/error.h"
#include "features/profile/presentation/pages/profile_edit_page.h"

namespace tovan {
namespace {

QCoro::Task<void> saveHomeProfile(QPointer<HomeScreenState> state, QString nickname, int avatarIndex,
                                  QString avatarUrl) {
  if (!state || !state->isMounted()) throw Error("The home has ended.");
  const QString signature = state->user().signature;
  const AuthUser remote = co_await state->updateCurrentUserProfile(avatarIndex, avatarUrl, nickname, signature);
  // The update has already gone through here, so a home that ended meanwhile skips the local store
  // without reporting a failure.
  if (!state || !state->isMounted()) co_return;
  // Callback and user are copied before the next await, and the user is read after the update.
  const auto persist = state->inputs().onPersistUserProfile;
  const UserProfile user = state->user();
  if (persist) co_await persist(user, remote);
}

}  // namespace

QWidget* buildHomeProfileEditPage(HomeScreenState* state, std::function<void()> onBack) {
  const UserProfile& user = state->user();
  ProfileEditPage::Inputs inputs;
  inputs.nickname = user.name;
  inputs.avatarIndex = user.avatarIndex;
  inputs.avatarUrl = user.avatarUrl;
  inputs.uploadsRepository = state->resolveUploadsRepository();
  inputs.onBack = std::move(onBack);
  const QPointer<HomeScreenState> guard(state);
  inputs.onSave = [guard](QString nickname, int avatarIndex, QString avatarUrl) {
    return saveHomeProfile(guard, std::move(nickname), avatarIndex, std::move(avatarUrl));
  };
  return new ProfileEditPage(std::move(inputs));
}

}  // namespace tovan
