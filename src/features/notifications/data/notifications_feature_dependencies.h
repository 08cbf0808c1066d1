#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/notifications/data/notification_list_local_store.h"
#include "features/notifications/domain/notifications_repository.h"
#include "features/notifications/domain/notifications_view_model.h"

namespace tovan {

// The notifications feature bound to one user and token: its view model and the repository's dispose action.
class NotificationsFeatureBinding {
 public:
  NotificationsFeatureBinding(std::unique_ptr<NotificationsViewModel> viewModel,
                              std::function<void()> disposeRepository);
  ~NotificationsFeatureBinding();
  NotificationsFeatureBinding(const NotificationsFeatureBinding&) = delete;
  NotificationsFeatureBinding& operator=(const NotificationsFeatureBinding&) = delete;

  NotificationsViewModel* viewModel() const { return m_viewModel.get(); }
  // Once: the view model, then the repository.
  void dispose();
  bool isDisposed() const { return m_disposed; }

 private:
  std::unique_ptr<NotificationsViewModel> m_viewModel;
  std::function<void()> m_disposeRepository;
  bool m_disposed = false;
};

// The factories of the notifications feature. Unset hooks use the defaults (the REST repository over the
// lazily opened preference stores); two bundles are equal when each hook is the same object.
struct NotificationsFeatureDependencies {
  using RepositoryFactory = std::function<std::shared_ptr<NotificationsRepository>(
      const QString& currentUserId, std::shared_ptr<NotificationListLocalStore> localStore,
      const std::optional<QString>& token)>;
  using LocalStoreFactory = std::function<std::shared_ptr<NotificationListLocalStore>()>;
  using ViewModelFactory = std::function<std::unique_ptr<NotificationsViewModel>(
      const QString& currentUserId, std::shared_ptr<NotificationsRepository> repository)>;

  std::shared_ptr<const RepositoryFactory> repositoryFactory;
  std::shared_ptr<const LocalStoreFactory> localStoreFactory;
  std::shared_ptr<const ViewModelFactory> viewModelFactory;

  // Creates the repository; a repository of another user (ids compared trimmed) is disposed and ArgumentError
  // "repository.currentUserId" "must match " + the id is raised. Errors of the repository's construction
  // (a blank id) reach the caller; nothing stays bound.
  std::unique_ptr<NotificationsFeatureBinding> bind(const QString& currentUserId,
                                                    const std::optional<QString>& token) const;

  friend bool operator==(const NotificationsFeatureDependencies&, const NotificationsFeatureDependencies&) = default;
};

}  // namespace tovan
