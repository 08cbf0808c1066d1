/*
 * Assembles a repository and a view model for one user and ties their shutdown to one binding
 * object. bind uses each factory hook that is set, checks that the repository belongs to the user,
 * and hands both to the binding, whose destructor disposes them if nobody did earlier.
 */
#include "features/notifications/data/notifications_feature_dependencies.h"

#include "core/errors/argument_error.h"
#include "features/notifications/data/remote_notifications_repository.h"

namespace tovan {

NotificationsFeatureBinding::NotificationsFeatureBinding(std::unique_ptr<NotificationsViewModel> viewModel,
                                                         std::function<void()> disposeRepository)
    : m_viewModel(std::move(viewModel)), m_disposeRepository(std::move(disposeRepository)) {}

NotificationsFeatureBinding::~NotificationsFeatureBinding() { dispose(); }

void NotificationsFeatureBinding::dispose() {
  if (m_disposed) return;
  // Set before the calls below, so a nested or later dispose() does nothing.
  m_disposed = true;
  if (m_viewModel) m_viewModel->dispose();
  if (m_disposeRepository) m_disposeRepository();
}

std::unique_ptr<NotificationsFeatureBinding> NotificationsFeatureDependencies::bind(
    const QString& currentUserId, const std::optional<QString>& token) const {
  // Without a hook the repository is given a null store.
  std::shared_ptr<NotificationListLocalStore> localStore = localStoreFactory ? (*localStoreFactory)() : nullptr;
  std::shared_ptr<NotificationsRepository> repository =
      repositoryFactory ? (*repositoryFactory)(currentUserId, localStore, token)
                        : RemoteNotificationsRepository::create(currentUserId, localStore, token);
  if (repository->currentUserId().trimmed() != currentUserId.trimmed()) {
    // No binding exists yet to do this, so it must happen before the throw.
    repository->dispose();
    throw ArgumentError(QStringLiteral("repository.currentUserId"), QStringLiteral("must match ") + currentUserId);
  }
  std::unique_ptr<NotificationsViewModel> viewModel =
      viewModelFactory ? (*viewModelFactory)(currentUserId, repository)
                       : std::make_unique<NotificationsViewModel>(currentUserId, repository);
  // The captured pointer keeps the repository alive as long as the binding.
  return std::make_unique<NotificationsFeatureBinding>(std::move(viewModel), [repository] { repository->dispose(); });
}

}  // namespace tovan
